# Debian's build flags (dpkg-buildflags with every hardening feature: fortified functions, stack
# protector, read-only relocations bound at start-up) for native GCC builds on Debian, so that the
# package built from any tree is hardened as Debian asks. Sanitizer, fuzzing and cross builds keep
# their own flags.
option(KESTROVA_DEBIAN_BUILDFLAGS "Compile and link with the flags dpkg-buildflags gives" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(KESTROVA_DEBIAN_BUILDFLAGS AND DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KESTROVA_SANITIZE AND NOT KESTROVA_SANITIZE_THREAD
   AND NOT KESTROVA_BUILD_FUZZERS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(variable CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${DPKG_BUILDFLAGS} --get ${variable}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
        endif()
        separate_arguments(debian_${variable} UNIX_COMMAND "${flags}")
    endforeach()
    add_compile_options(${debian_CPPFLAGS} "$<$<COMPILE_LANGUAGE:C>:${debian_CFLAGS}>"
                        "$<$<COMPILE_LANGUAGE:CXX>:${debian_CXXFLAGS}>")
    add_link_options(${debian_LDFLAGS})
    message(STATUS "Debian build flags: ${debian_CPPFLAGS};${debian_CXXFLAGS};${debian_LDFLAGS}")
endif()
