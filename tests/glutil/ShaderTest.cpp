/*
 * Runs Shader and readFile against a live GL context, on shader files that each test writes
 * itself. The fixture makes a temporary directory, write() fills it, and build() constructs a
 * Shader from the files found there. The tests then ask GL for uniforms, attached stages and the
 * current program, so that they check the driver's state and not just the object's fields.
 * Failures are checked through the exception text and the captured stderr. The current program is
 * state shared by the whole context, so a later build or bind replaces what an earlier one left.
 */
#include "GLCheck.h"
#include "GLTestContext.h"
#include "Shader.h"

#include <GL/glew.h>

#include <QCoreApplication>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = boost::filesystem;

// Has no #version line, because Shader puts its own version line in front of the file's text.
const char* const plainFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

// Shader files in a fresh temporary directory.
class ShaderTest : public GLTest {
protected:
    // The random name from unique_path keeps tests that run at the same time out of each other's
    // files.
    void SetUp() override {
        GLTest::SetUp();
        directory = fs::temp_directory_path() / fs::unique_path();
        fs::create_directories(directory);
    }
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    void TearDown() override {
        boost::system::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    // Replaces the file if it exists, which is how tests change a source between builds. The
    // temporary stream is closed at the end of the statement, so the content is on disk before the
    // next call. Binary mode writes the bytes unaltered.
    void write(const std::string& file, const std::string& content) {
        std::ofstream(directory / file, std::ios::binary) << content;
    }
    std::string path(const std::string& file) const { return (directory / file).string(); }
    // The vertex stage is optional: it is used if "<name>.vert" is in the directory at this
    // moment.
    std::unique_ptr<Shader> build(const std::string& name, const std::string& preamble = "") {
        return std::make_unique<Shader>(directory.string(), name, preamble);
    }
    // The count starts at -1, so a query that fails matches no expected number of stages.
    static GLint attachedShaders(GLuint program) {
        GLint count = -1;
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
        return count;
    }
    // Starting from -1, a failed query gives the largest GLuint and cannot pass for 0, which means
    // that no program is current.
    static GLuint currentProgram() {
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return static_cast<GLuint>(program);
    }

    fs::path directory;
};

TEST_F(ShaderTest, MissingFilesAreNamedStdlibFirst) {
    // With both files missing, the error has to name stdlib.frag, which fixes the order in which
    // they are read. The probe is named only once the library is there.
    struct Case {
        bool library, fragment;
        std::string missing;
    } cases[] = {{false, false, "stdlib.frag"}, {false, true, "stdlib.frag"}, {true, false, "probe.frag"}};
    for (const Case& c : cases) {
        // Each case starts from an empty directory. Removing a file that is not there is no error.
        fs::remove(directory / "stdlib.frag");
        fs::remove(directory / "probe.frag");
        if (c.library) write("stdlib.frag", "\n");
        if (c.fragment) write("probe.frag", plainFragment);
        try {
            build("probe");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Error opening file '" + path(c.missing) + "'");
        }
        // A failed constructor must leave neither a current program nor a queued GL error, since
        // the next case would inherit both.
        EXPECT_EQ(currentProgram(), 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShaderTest, AVertexFileRemovedAfterConstructionFailsTheRebuild) {
    write("stdlib.frag", "\n");
    write("probe.frag", plainFragment);
    write("probe.vert", "void main() { gl_Position = ftransform(); }\n");
    auto shader = build("probe");
    // The shader was built with a vertex stage, so the rebuild needs the file again. It has to
    // throw instead of falling back to a program with only a fragment stage, and it must not leave
    // the earlier program current.
    fs::remove(directory / "probe.vert");
    EXPECT_THROW(shader->rebuild(), std::runtime_error);
    EXPECT_EQ(currentProgram(), 0u);
}

TEST_F(ShaderTest, TheVertexStageExistsOnlyWhenItsFileDidAtConstruction) {
    write("stdlib.frag", "\n");
    write("probe.frag", plainFragment);
    auto fragmentOnly = build("probe");
    EXPECT_EQ(fragmentOnly->vertexShader, 0u);
    EXPECT_EQ(attachedShaders(fragmentOnly->program), 1);
    // A vertex file written later is ignored by rebuild.
    write("probe.vert", "void main() { gl_Position = ftransform(); }\n");
    // The count stays at 1: whether there is a vertex stage is settled at construction, not at
    // each rebuild.
    fragmentOnly->rebuild();
    EXPECT_EQ(attachedShaders(fragmentOnly->program), 1);

    // A second Shader built from the same directory does find the vertex file, so the difference
    // lies in the time of construction and not in the files.
    auto withVertex = build("probe");
    EXPECT_NE(withVertex->vertexShader, 0u);
    EXPECT_EQ(attachedShaders(withVertex->program), 2);
    EXPECT_EQ(withVertex->vertexPath, path("probe.vert"));
    EXPECT_EQ(withVertex->fragmentPath, path("probe.frag"));
    // Construction makes the new program current, in place of the one that fragmentOnly had bound.
    EXPECT_EQ(currentProgram(), withVertex->program);
}

TEST_F(ShaderTest, ACompileWarningIsLoggedWithoutException) {
    write("stdlib.frag", "\n");
    // An unknown extension asked for with "warn" is a warning, not an error. The comment makes the
    // source unique, so that Mesa's shader cache, which keeps no logs, cannot answer for the compiler.
    write("probe.frag", "#extension GL_KESTROVA_unknown : warn\n// " + directory.string() + "\n" + plainFragment);
    testing::internal::CaptureStderr();
    std::unique_ptr<Shader> shader;
    EXPECT_NO_THROW(shader = build("probe"));
    const std::string log = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix: the heading has to be the very first text in the
    // log.
    EXPECT_EQ(log.rfind("Errors in shader '" + path("probe.frag") + "':\n", 0), 0u) << log;
    EXPECT_NE(log.find("GL_KESTROVA_unknown"), std::string::npos) << log;
    EXPECT_EQ(currentProgram(), shader->program);
}

TEST_F(ShaderTest, ACompileErrorIsLoggedAndTheFailedLinkThrows) {
    write("stdlib.frag", "\n");
    // The semicolon missing after vec4(1.0) is the compile error. The directory in the comment
    // makes the source unique, as in the warning test.
    write("probe.frag", "// " + directory.string() + "\nvoid main() { gl_FragColor = vec4(1.0) }\n");
    testing::internal::CaptureStderr();
    std::string message;
    try {
        build("probe");
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Two headings are expected, one for the stage under its file path and one for the link under
    // the bare shader name. These are searched for anywhere in the log, since driver text stands
    // between them.
    EXPECT_NE(log.find("Errors in shader '" + path("probe.frag") + "':\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Errors in shader 'probe':\n"), std::string::npos) << log;
    EXPECT_EQ(message.rfind("glError in file ", 0), 0u) << message;
    // 0x0502 is GL_INVALID_OPERATION. The exception thus carries the GL error, while the
    // compiler's own words go to stderr only.
    EXPECT_NE(message.find("(0x0502)\n"), std::string::npos) << message;
}

TEST_F(ShaderTest, ALinkErrorIsLoggedUnderTheNameAndThrown) {
    // colour() is declared but defined nowhere, so the stage compiles and only the link can fail.
    write("stdlib.frag", "vec4 colour();\n");
    write("probe.frag", "// " + directory.string() + "\nvoid main() { gl_FragColor = colour(); }\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(build("probe"), std::runtime_error);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Errors in shader 'probe':\n", 0), 0u) << log;
    // The stage compiled without a message, so its path must not show up in the log.
    EXPECT_EQ(log.find("probe.frag"), std::string::npos) << log;
}

TEST_F(ShaderTest, RebuildKeepsTheProgramAndSetsTheSamplersAgain) {
    // The stage adds up all six samplers, because an unused uniform may be dropped by the linker
    // and would then have no location.
    write("stdlib.frag", "uniform sampler2D texUnit0, texUnit1, texUnit2, texUnit3, texUnit4, texUnit5;\n");
    write("probe.frag", "uniform float first;\n"
                        "void main() { gl_FragColor = first * (texture2D(texUnit0, vec2(0.0)) + texture2D(texUnit1, "
                        "vec2(0.0)) + texture2D(texUnit2, vec2(0.0)) + texture2D(texUnit3, vec2(0.0)) + "
                        "texture2D(texUnit4, vec2(0.0)) + texture2D(texUnit5, vec2(0.0))); }\n");
    auto shader = build("probe");
    const GLuint program = shader->program;
    // Puts a wrong unit into texUnit2, so that the loop below shows the rebuild setting it again.
    // glUniform1i works on the current program, which is the one just built.
    glUniform1i(glGetUniformLocation(program, "texUnit2"), 5);
    // The files are read again: a renamed uniform shows up after the rebuild.
    write("probe.frag", "uniform float second;\n"
                        "void main() { gl_FragColor = second * (texture2D(texUnit0, vec2(0.0)) + texture2D(texUnit1, "
                        "vec2(0.0)) + texture2D(texUnit2, vec2(0.0)) + texture2D(texUnit3, vec2(0.0)) + "
                        "texture2D(texUnit4, vec2(0.0)) + texture2D(texUnit5, vec2(0.0))); }\n");
    shader->rebuild();
    // The second call checks that a program which has already been relinked once can be relinked
    // again under the same name.
    shader->rebuild();
    EXPECT_EQ(shader->program, program);
    EXPECT_EQ(currentProgram(), program);
    EXPECT_EQ(glGetUniformLocation(program, "first"), -1);
    EXPECT_NE(glGetUniformLocation(program, "second"), -1);
    // Linking resets uniforms to 0, so units 1 to 5 are right only if they were set after the last
    // link. texUnit2, for example, has to read 2 and neither 5 nor 0.
    for (int unit = 0; unit < 6; ++unit) {
        GLint value = -1;
        glGetUniformiv(program, glGetUniformLocation(program, ("texUnit" + std::to_string(unit)).c_str()), &value);
        EXPECT_EQ(value, unit);
    }
}

TEST_F(ShaderTest, SourcesAreVersionPreambleStdlibThenTheStage) {
    // Each uniform exists only when its condition held while the fragment stage compiled.
    write("stdlib.frag", "#ifdef FROM_PREAMBLE\nfloat fromLibrary() { return 1.0; }\n#endif\n");
    // V stands for the uniform of the version in use, which keeps just that one active. The call
    // to fromLibrary() compiles only if the preamble came before the library and the library
    // before this text.
    write("probe.frag", "#if __VERSION__ == 120\nuniform float version120;\n#define V version120\n"
                        "#elif __VERSION__ == 130\nuniform float version130;\n#define V version130\n#endif\n"
                        "#ifdef USE_ARRAY_TEXTURE\nuniform float arrayTexture;\n#else\nconst float arrayTexture = "
                        "0.0;\n#endif\n"
                        "void main() { gl_FragColor = vec4(V + arrayTexture + fromLibrary()); }\n");
    auto shader = build("probe", "#define FROM_PREAMBLE\n");
    // The checks below look at the rebuilt program, so the preamble has to be applied again and
    // not only at construction.
    shader->rebuild();
    // The limit lies between 29 and 30: at 29 the uniform version120 must exist, at 30 version130.
    const bool glsl120 = glVersionNumber() <= 29;
    EXPECT_EQ(glGetUniformLocation(shader->program, "version120") != -1, glsl120);
    EXPECT_EQ(glGetUniformLocation(shader->program, "version130") != -1, !glsl120);
    // Only the presence of the variable counts, not its value. Without it arrayTexture is a
    // constant and has no location.
    EXPECT_EQ(glGetUniformLocation(shader->program, "arrayTexture") != -1, std::getenv("USE_ARRAY_TEXTURE") != nullptr);
    EXPECT_EQ(shader->preamble, "#define FROM_PREAMBLE\n");
}

TEST_F(ShaderTest, SettersWarnAboutMissingUniformsAndThrowQueuedErrors) {
    write("stdlib.frag", "\n");
    // Every uniform feeds the colour, so none is optimised away. Reading the single element
    // m[1][0] is enough to keep the whole matrix.
    write("probe.frag", "uniform float f;\nuniform vec2 v;\nuniform int i;\nuniform mat3 m;\n"
                        "void main() { gl_FragColor = vec4(f + v.x + v.y + float(i) + m[1][0]); }\n");
    auto shader = build("probe");
    shader->setUniform("f", 1.5f);
    shader->setUniform("v", 2.0f, 3.0f);
    shader->setUniform("i", 7);
    const float matrix[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader->setUniformMatrix3("m", matrix);
    const GLuint program = shader->program;
    float values[9] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "f"), values);
    EXPECT_EQ(values[0], 1.5f);
    glGetUniformfv(program, glGetUniformLocation(program, "v"), values);
    EXPECT_EQ(values[0], 2.0f);
    EXPECT_EQ(values[1], 3.0f);
    GLint integer = 0;
    glGetUniformiv(program, glGetUniformLocation(program, "i"), &integer);
    EXPECT_EQ(integer, 7);
    glGetUniformfv(program, glGetUniformLocation(program, "m"), values);
    // GL returns matrices column by column. A transposed upload would give 1, 4, 7, 2 and so on,
    // and fail at k = 1.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(values[k], matrix[k]) << "column-major, not transposed";

    testing::internal::CaptureStderr();
    // The float and the int setter must both warn, and neither may leave a GL error behind for the
    // next check to trip over.
    EXPECT_NO_THROW(shader->setUniform("nothing", 1.0f));
    EXPECT_NO_THROW(shader->setUniform("neither", 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No such uniform named 'nothing'\nNo such uniform named 'neither'\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glEnable(0xFFFF); // queues GL_INVALID_ENUM from an unrelated call
    EXPECT_THROW(shader->setUniform("f", 9.0f), std::runtime_error);
    glGetUniformfv(program, glGetUniformLocation(program, "f"), values);
    // The value is still 1.5 and not 9, so the setter found the queued error before it wrote
    // anything.
    EXPECT_EQ(values[0], 1.5f);
}

// Variants differ only in their defines; which one a program was compiled with shows in which uniform
// it keeps.
const char* const variantFragment = "#ifdef FIRST\nuniform float first;\n#define VALUE first\n#else\n"
                                    "uniform float other;\n#define VALUE other\n#endif\n"
                                    "void main() { gl_FragColor = vec4(VALUE); }\n";

TEST_F(ShaderTest, VariantsAreKeptOnceCompiledUntilARebuild) {
    write("stdlib.frag", "\n");
    write("probe.frag", variantFragment);
    auto shader = build("probe");
    // The first build had no defines. This call compiles the file again with FIRST defined and
    // makes the result current.
    shader->bindVariant("#define FIRST\n");
    const GLuint first = shader->program;
    EXPECT_NE(glGetUniformLocation(first, "first"), -1);
    EXPECT_EQ(currentProgram(), first);
    shader->bindVariant("");
    const GLuint other = shader->program;
    EXPECT_NE(other, first);
    EXPECT_NE(glGetUniformLocation(other, "other"), -1);
    EXPECT_EQ(currentProgram(), other);

    // Switching back uses the program made before, not the changed file.
    write("probe.frag", "uniform float changed;\nvoid main() { gl_FragColor = vec4(changed); }\n");
    shader->bindVariant("#define FIRST\n");
    EXPECT_EQ(shader->program, first);
    EXPECT_EQ(currentProgram(), first);
    // The file on disk no longer declares "first", so a recompiled program could not have this
    // uniform.
    EXPECT_NE(glGetUniformLocation(first, "first"), -1);
    EXPECT_TRUE(shader->isLinked());

    // A rebuild reads the files for the current variant and drops the others, which are compiled from
    // the new files when asked for again.
    shader->rebuild();
    // The current variant keeps its program name through the rebuild, although its content is now
    // that of the new file.
    EXPECT_EQ(shader->program, first);
    EXPECT_NE(glGetUniformLocation(first, "changed"), -1);
    EXPECT_FALSE(glIsProgram(other));
    shader->bindVariant("");
    EXPECT_NE(glGetUniformLocation(shader->program, "changed"), -1);
    EXPECT_EQ(shader->variantDefines, "");
}

TEST_F(ShaderTest, AUniformDeclaredButLeftOutOfAVariantIsSetWithoutWarning) {
    write("stdlib.frag", "uniform float fromLibrary;\n");
    write("probe.frag", variantFragment);
    auto shader = build("probe");
    shader->bindVariant("#define FIRST\n");
    // The test means something only if "other" is inactive here. If it were active, the silent
    // setter below would prove nothing.
    ASSERT_EQ(glGetUniformLocation(shader->program, "other"), -1);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(shader->setUniform("other", 1.0f));
    EXPECT_NO_THROW(shader->setUniform("fromLibrary", 1.0f));
    EXPECT_NO_THROW(shader->setUniform("neverDeclared", 1.0f));
    // The word "uniform" occurs in the sources but is not the name of one, so finding the text
    // alone must not suppress the warning. "fromLibrary" above is declared only in the library, so
    // that source has to be considered too.
    EXPECT_NO_THROW(shader->setUniform("uniform", 1.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No such uniform named 'neverDeclared'\nNo such uniform named 'uniform'\n");
    float value = 0;
    shader->setUniform("first", 2.5f);
    glGetUniformfv(shader->program, glGetUniformLocation(shader->program, "first"), &value);
    EXPECT_EQ(value, 2.5f);
}

TEST_F(ShaderTest, BindUnbindAndDestruction) {
    write("stdlib.frag", "\n");
    write("probe.frag", plainFragment);
    write("probe.vert", "void main() { gl_Position = ftransform(); }\n");
    auto shader = build("probe");
    // The names are copied now because the object that holds them is destroyed before they are
    // checked.
    const GLuint program = shader->program, vertex = shader->vertexShader, fragment = shader->fragmentShader;
    shader->bind(false);
    EXPECT_EQ(currentProgram(), 0u);
    shader->bind(true);
    EXPECT_EQ(currentProgram(), program);
    Shader::unbind();
    EXPECT_EQ(currentProgram(), 0u);
    // The program is bound again so that destruction meets the harder case. GL puts off deleting a
    // program while it is current, so glIsProgram would stay true if the destructor did not unbind
    // it.
    shader->bind(true);
    shader.reset();
    EXPECT_EQ(currentProgram(), 0u);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(vertex));
    EXPECT_FALSE(glIsShader(fragment));
}

TEST_F(ShaderTest, ReadFileKeepsEveryByte) {
    // The length is given because the text contains a NUL: 6 bytes for the first line, 4 for
    // "with", 1 for the NUL and 4 for the rest make 15. Without it the string would end after 10.
    const std::string content("line\r\nwith\0nul\n", 15);
    write("data.bin", content);
    EXPECT_EQ(readFile(path("data.bin")), content);
    EXPECT_EQ(readFile(path("data.bin")).size(), 15u);
    write("empty", "");
    // An empty file is valid and gives an empty string, unlike the absent one below, which throws.
    EXPECT_EQ(readFile(path("empty")), "");
    try {
        readFile(path("absent"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Error opening file '" + path("absent") + "'");
    }
}

// What is not a whole regular file gives an error that names the path, never a padded or empty text.
TEST_F(ShaderTest, ReadFileRefusesADirectoryAndAShortRead) {
    // Linux lets a directory be opened for reading and fails only at the read, so a successful
    // open does not prove that there is a file.
    fs::create_directories(directory / "stage.frag");
    try {
        readFile(path("stage.frag"));
        ADD_FAILURE() << "no exception for a directory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Error opening file '" + path("stage.frag") + "'");
    }
    // A sysfs attribute reports a length of one page but holds a few bytes: a short read.
    const std::string shortFile = "/sys/devices/system/cpu/online";
    // The test needs a file whose reported size exceeds its content, so it skips where the
    // attribute is absent or reports 16 bytes or fewer.
    if (!fs::exists(shortFile) || fs::file_size(shortFile) <= 16)
        GTEST_SKIP() << "no sysfs attribute to read";
    try {
        readFile(shortFile);
        ADD_FAILURE() << "no exception for a short read";
    } catch (const std::runtime_error& error) {
        // The wording differs from the case above: the file was opened, but gave fewer bytes than
        // its size promised.
        EXPECT_EQ(std::string(error.what()), "Error reading file '" + shortFile + "'");
    }
}

TEST_F(ShaderTest, TheViewerProgramIsFoundBesideTheExecutable) {
    const fs::path previous = fs::current_path();
    // The temporary directory holds no viewer files, so a search relative to the current directory
    // would fail here.
    fs::current_path(directory);
    std::unique_ptr<Shader> shader;
    EXPECT_NO_THROW(shader = std::make_unique<Shader>("viewer", ""));
    // The old directory is restored before the ASSERT, which may leave the test early, and before
    // TearDown removes the temporary one. EXPECT_NO_THROW catches an exception from the
    // constructor, so this line is still reached.
    fs::current_path(previous);
    const fs::path applicationDirectory = QCoreApplication::applicationDirPath().toStdString();
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->fragmentPath, (applicationDirectory / "viewer.frag").string());
    EXPECT_EQ(shader->vertexPath, (applicationDirectory / "viewer.vert").string());
    EXPECT_NE(shader->vertexShader, 0u);
}

} // namespace
