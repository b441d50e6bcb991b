# Sourced by tools/setup and tools/try-install: apt source entries derived
# from the system's own Debian entry, never an address written here.

# Writes a deb822 source file that repeats the system's own Debian entry (its
# URIs, components and keyring) with other suites or types, so that no address
# is written here. $1 the file to write, $2 its Types, $3 its Suites, $4 the
# release whose entry it repeats (bookworm).
derive_source() {
    local out=$1 types=$2 suites=$3 release=$4
    local deb822=/etc/apt/sources.list.d/debian.sources oneline=/etc/apt/sources.list
    if [[ -f $deb822 ]]; then
        # The stanza whose Suites holds the release itself (not -security).
        awk -v rel="$release" -v types="$types" -v suites="$suites" '
            BEGIN { RS = ""; FS = "\n" }
            {
                hit = 0
                for (i = 1; i <= NF; i++)
                    if ($i ~ /^Suites:/ && (" " substr($i, 8) " ") ~ (" " rel " ")) hit = 1
                if (!hit || done) next
                print "Types: " types
                for (i = 1; i <= NF; i++)
                    if ($i ~ /^(URIs|Components|Signed-By):/) print $i
                print "Suites: " suites
                done = 1
            }' "$deb822" >"$out.new"
    elif [[ -f $oneline ]]; then
        # The one-line form: deb [options] URI SUITE COMPONENTS...
        awk -v rel="$release" -v types="$types" -v suites="$suites" '
            $1 == "deb" && !done {
                i = 2; signed = ""
                if ($i ~ /^\[/) {
                    for (; i <= NF; i++) {
                        o = $i; gsub(/[][]/, "", o)
                        if (o ~ /^signed-by=/) signed = substr(o, 11)
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) != rel) next
                print "Types: " types
                print "URIs: " $i
                c = ""; for (j = i + 2; j <= NF; j++) c = c (c == "" ? "" : " ") $j
                print "Components: " c
                if (signed != "") print "Signed-By: " signed
                print "Suites: " suites
                done = 1
            }' "$oneline" >"$out.new"
    else
        echo "${0##*/}: neither $deb822 nor $oneline: cannot derive $out" >&2
        exit 1
    fi
    grep -q '^URIs:' "$out.new" || { rm -f "$out.new"; echo "${0##*/}: no $release entry in the system's sources" >&2; exit 1; }
    mv "$out.new" "$out"
}
