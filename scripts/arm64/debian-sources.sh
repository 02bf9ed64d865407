#!/usr/bin/env bash
# Prints, in the one-line sources.list format, the system's Debian package sources restricted to arm64
# and the main component, for check-arm64.sh's private apt configuration. Reads the system's
# sources (sources.list and sources.list.d, one-line .list and deb822 .sources files) and changes
# nothing.
#
# A source counts as Debian's when its suite is this release's (bookworm, bookworm-updates,
# bookworm-security, ...), it has the main component, and it is signed by Debian's archive keyring:
# its Signed-By names a debian-archive-* keyring, or it has none and relies on apt's trusted keys.
# Sources that exclude arm64 (Architectures, arch=) are left out.
set -euo pipefail

sources_list=$(apt-config shell value Dir::Etc::SourceList/f | sed "s/^value='\(.*\)'$/\1/")
sources_parts=$(apt-config shell value Dir::Etc::SourceParts/d | sed "s/^value='\(.*\)'$/\1/")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
    echo "debian-sources: /etc/os-release names no release codename" >&2
    exit 1
fi

files=()
[ -f "$sources_list" ] && files+=("$sources_list")
for file in "$sources_parts"/*.list "$sources_parts"/*.sources; do
    [ -f "$file" ] && files+=("$file")
done

# Each file's entries as lines "types<TAB>uris<TAB>suites<TAB>components<TAB>architectures<TAB>signed-by"
# (lists separated by spaces), then the Debian ones printed as one-line entries.
for file in "${files[@]}"; do
    if [[ "$file" == *.sources ]]; then
        # deb822: paragraphs of "Field: value" with continuation lines; '#' starts a comment line.
        awk '
            function flush() {
                if (("types" in f) && tolower(f["enabled"]) != "no")
                    printf "%s\t%s\t%s\t%s\t%s\t%s\n", f["types"], f["uris"], f["suites"],
                        f["components"], f["architectures"], f["signed-by"]
                delete f
                field = ""
            }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { if (field != "") f[field] = f[field] " <continued>"; next }
            {
                field = tolower(substr($0, 1, index($0, ":") - 1))
                value = substr($0, index($0, ":") + 1)
                gsub(/^[ \t]+|[ \t]+$/, "", value)
                gsub(/[ \t]+/, " ", value)
                f[field] = value
            }
            END { flush() }' "$file"
    else
        # One-line: "deb [option=value ...] uri suite component ...".
        sed 's/#.*//' "$file" | awk '
            $1 != "deb" && $1 != "deb-src" { next }
            {
                type = $1; architectures = ""; signedBy = ""; i = 2
                if ($2 ~ /^\[/) {
                    options = ""
                    for (; i <= NF; ++i) { options = options " " $i; if ($i ~ /\]$/) { ++i; break } }
                    gsub(/[][]/, "", options)
                    n = split(options, pairs, " ")
                    for (j = 1; j <= n; ++j) {
                        split(pairs[j], kv, "=")
                        if (kv[1] == "arch") architectures = kv[2]
                        if (kv[1] == "signed-by") signedBy = kv[2]
                    }
                    gsub(/,/, " ", architectures)
                }
                uri = $i; suite = $(i + 1); components = ""
                for (j = i + 2; j <= NF; ++j) components = components (components == "" ? "" : " ") $j
                printf "%s\t%s\t%s\t%s\t%s\t%s\n", type, uri, suite, components, architectures, signedBy
            }'
    fi
done | awk -F'\t' -v codename="$codename" '
    function has(list, word,   n, i, items) {
        n = split(list, items, " ")
        for (i = 1; i <= n; ++i) if (items[i] == word) return 1
        return 0
    }
    {
        if (!has($1, "deb") || !has($4, "main")) next
        if ($5 != "" && !has($5, "arm64")) next
        signedBy = $6
        if (signedBy != "" && signedBy !~ /(^|\/)debian-archive-[^\/ ]*$/) next
        option = signedBy == "" ? "" : " signed-by=" signedBy
        nUris = split($2, uris, " ")
        nSuites = split($3, suites, " ")
        for (u = 1; u <= nUris; ++u)
            for (s = 1; s <= nSuites; ++s)
                if (suites[s] == codename || index(suites[s], codename "-") == 1) {
                    line = "deb [arch=arm64" option "] " uris[u] " " suites[s] " main"
                    if (!(line in printed)) { printed[line] = 1; print line; found = 1 }
                }
    }
    END { if (!found) { print "debian-sources: no Debian source for this release in the system'"'"'s sources" > "/dev/stderr"; exit 1 } }'
