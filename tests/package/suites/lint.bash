# the built files: one version in both, named by the README; lintian on the .deb
# shellcheck shell=bash disable=SC2154,SC2015

SUITE_lint() {
    ensure_packages lintian msitools
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] && pass "the .deb is $version" ||
        fail "the .deb is $(dpkg-deb -f "$deb" Version)"
    local msi_version
    msi_version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
    [[ $msi_version == "$version" ]] && pass "the MSI is $version" || fail "the MSI is '$msi_version'"
    # The install commands of the README and of the guide name the files of
    # this version.
    local f doc
    for f in "norvalix_${version}_$arch.deb" "norvalix-$version-x64.msi"; do
        for doc in README.md docs/guide.md; do
            grep -qF "$f" "$root/$doc" && pass "$doc names $f" || fail "$doc does not name $f"
        done
    done

    local lint tags='' line word file unpacked=$work/lint/deb-root
    lint=$(lintian --pedantic -I --fail-on none "$deb" 2>/dev/null) || fail "lintian did not run"
    # lintian spell-checks strings(1) of the whole ELF file, so machine code can
    # read as a misspelt word ("wTH" for "with"); such a word is no text of ours
    # when the binary's read-only data does not hold it. Every other tag counts.
    rm -rf "$work/lint"
    mkdir -p "$work/lint"
    dpkg-deb -x "$deb" "$unpacked"
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        if [[ $line =~ ^I:\ norvalix:\ spelling-error-in-binary\ ([^ ]+)\ .*\[([^]]+)\]$ ]]; then
            word=${BASH_REMATCH[1]} file=$unpacked/${BASH_REMATCH[2]}
            if ! objcopy -O binary --only-section=.rodata "$file" "$work/lint/rodata" ||
                grep -qiwF -- "$word" < <(strings --all "$work/lint/rodata"); then
                tags+=$line$'\n'
            else
                echo "not counted: $line (machine code, not in .rodata)"
            fi
            continue
        fi
        tags+=$line$'\n'
    done <<<"$lint"
    [[ -z $tags ]] && pass "lintian --pedantic -I: no tag" || fail "lintian:"$'\n'"$tags"
}
