#!/usr/bin/env bash
# Checks that every external program the tests, scripts, benchmarks and fuzz targets run comes from a
# Debian package that scripts/install-deps.sh installs: one named in its list, one those pull in through
# Depends or Pre-Depends, or an Essential one (present on every Debian system). A program that is
# missing, found only outside any package (hand-installed, /usr/local) or owned by a package the list
# does not bring in fails the check, so a machine set up by hand cannot hide a missing list entry.
set -euo pipefail
cd "$(dirname "$0")/.."

# The one list of programs, with where they are run.
programs=(
    cmake ctest make c++ nproc timeout # scripts/test.sh, scripts/run.sh: configure, build, run the suite
    clang clang++ setarch uname # scripts/test.sh: the sanitizer and fuzz builds, their runs
    xvfb-run Xvfb xauth        # scripts/test.sh: the virtual X server for the GL and widget tests
    xdotool nm                 # tests/viewer/ViewerProcessTest.cpp: drives the viewer process, reads its symbols
    dcraw djpeg                # libglutil/RawPreviewPipe.cpp, tests/glutil/TextureFromFileTest.cpp
    localedef                  # tests/imageio/CMakeLists.txt: the decimal-comma locale of the tests
    sh bash cat touch          # tests/glutil/TextureFromFileTest.cpp: stand-in converters in scripts
    cjpeg convert seq head tr  # fuzz/make_corpus.sh: the seed corpora
    dpkg-query apt-get         # scripts/install-deps.sh, this check
    aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ qemu-aarch64 # scripts/check-arm64.sh: the cross build,
    apt-config dpkg-deb file   # its test run, the private apt, the packages it unpacks, the program's kind
    awk sed grep find xargs cut sort readlink ln basename dirname # the scripts' text and file handling
    # Clipboard, desktop integration and packaging checks.
    xclip import xdg-mime gio desktop-file-validate update-mime-database cpack lintian man
    appstreamcli xprop        # tests/desktop: the metainfo's validation, the window's class
)
# What scripts/package.sh runs, which must come from what install-deps.sh --package installs alone: the
# build (with Debian's build flags, and the PNG icons rendered from the SVG), CPack with its dependency
# scan (dpkg-shlibdeps) and stripping, the manual page's compression, lintian; pkg-config finds the JPEG XL,
# AVIF, HEIF and WebP libraries for the build.
package_programs=(cmake c++ make nproc cpack dpkg-shlibdeps dpkg-buildflags strip gzip lintian rsvg-convert
                  pkg-config)

# Installed packages reachable from the list install-deps.sh prints with the given arguments through Pre-Depends and Depends, taking the first choice
# of each alternative as apt does (a virtual name stands for its installed providers), and every
# installed Essential package.
covered_by() {
    local listed
    mapfile -t listed < <(./scripts/install-deps.sh --list "$@")
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    awk -F'\t' -v roots="${listed[*]}" '
        function names(field, firstOnly, result,   groups, n, i, choice) {
            n = split(field, groups, ",")
            result = ""
            for (i = 1; i <= n; ++i) {
                choice = groups[i]
                if (firstOnly) sub(/\|.*/, "", choice)
                gsub(/\([^)]*\)|:any|[ \t]/, "", choice)
                if (choice != "") result = result " " choice
            }
            return result
        }
        $1 ~ /^ii/ {
            installed[$2] = 1
            depends[$2] = names($5, 1)
            if ($3 == "yes") essential[$2] = 1
            n = split(names($4, 0), provided, " ")
            for (i = 1; i <= n; ++i) providers[provided[i]] = providers[provided[i]] " " $2
        }
        END {
            n = split(roots, queue, " ")
            for (i = 1; i <= n; ++i) seen[queue[i]] = 1
            for (head = 1; head <= n; ++head) {
                name = queue[head]
                targets = name in installed ? name : providers[name]
                m = split(targets, packages, " ")
                for (j = 1; j <= m; ++j) {
                    package = packages[j]
                    covered[package] = 1
                    k = split(depends[package], next_names, " ")
                    for (l = 1; l <= k; ++l)
                        if (!(next_names[l] in seen)) { seen[next_names[l]] = 1; queue[++n] = next_names[l] }
                }
            }
            for (package in covered) print package
            for (package in essential) print package
        }'
}

# Where each program may come from, in order: each copy on PATH (a hand-installed one may come
# first), by the path found and by its target with symbolic links resolved (alternatives), each also
# without its /usr prefix (dpkg may know a merged-/usr file as /bin/...). Lines "program<TAB>path".
candidates=$(for program in "${programs[@]}" "${package_programs[@]}"; do
    type -ap "$program" | while IFS= read -r path; do
        resolved=$(readlink -f "$path")
        printf '%s\t%s\n' "$program" "$path" "$program" "/${path#/usr/}" "$program" "$resolved" \
            "$program" "/${resolved#/usr/}"
    done
done)

# The owners of every candidate path in one query (each query reads dpkg's whole file list): lines
# "path<TAB>package" without architecture qualifiers; paths that no package owns are left out.
owners=$(cut -f2 <<< "$candidates" | sort -u | xargs -r dpkg-query -S 2>/dev/null | grep -v '^diversion by' |
    sed -n 's/^\(.*\): \(\/.*\)$/\2\t\1/p' |
    awk -F'\t' '{ n = split($2, p, ", "); for (i = 1; i <= n; ++i) { sub(/:.*/, "", p[i]); print $1 "\t" p[i] } }' || true)

# The package that provides the program: the owner of its first candidate path that has one.
package_of() {
    awk -F'\t' -v program="$1" '
        NR == FNR { if (!($1 in owner)) owner[$1] = $2; next }
        $1 == program && ($2 in owner) { print owner[$2]; found = 1; exit }
        END { exit !found }' <(printf '%s\n' "$owners") <(printf '%s\n' "$candidates")
}

# Checks the programs named after the first two arguments: each must come from a package in the
# first (packages, one a line); the second names the list in messages.
failures=0
check_programs() {
    local covered=$1 list_name=$2 program package
    shift 2
    for program in "$@"; do
        if ! command -v "$program" > /dev/null; then
            echo "check-test-tools: '$program' is not installed" >&2
            failures=$((failures + 1))
            continue
        fi
        if ! package=$(package_of "$program"); then
            echo "check-test-tools: '$program' ($(command -v "$program")) belongs to no Debian package" >&2
            failures=$((failures + 1))
            continue
        fi
        if ! grep -qxF "$package" <<< "$covered"; then
            echo "check-test-tools: '$program' comes from package '$package', which $list_name" \
                "does not install" >&2
            failures=$((failures + 1))
        fi
    done
}
check_programs "$(covered_by)" "scripts/install-deps.sh" "${programs[@]}"
check_programs "$(covered_by --package)" "scripts/install-deps.sh --package" "${package_programs[@]}"

if [ "$failures" -gt 0 ]; then
    echo "check-test-tools: $failures program(s) not provided by scripts/install-deps.sh" >&2
    exit 1
fi
echo "check-test-tools: all ${#programs[@]} programs come from packages that scripts/install-deps.sh installs," \
    "the ${#package_programs[@]} that scripts/package.sh runs from its --package list"
