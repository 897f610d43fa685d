#!/bin/sh
# reference.sh MAP OUT -- what zentril writes, built from standard tools.
# awk prefixes each line with a 10-digit group number: its own line number,
# or, for every line of the sorted section, the number of the section's
# first line.  A stable sort on group + the line's first 11 bytes keeps all
# other lines in place and orders the section; awk then drops the prefix
# and ends each line with CR LF.  The section goes on while a line takes
# 4 characters or more with its LF (CR bytes not counted); a line has an LF
# when the map's size is beyond its bytes.
set -e
[ $# -eq 2 ] || { echo "usage: $0 MAP OUT" >&2; exit 2; }
export LC_ALL=C
size=$(wc -c <"$1")
awk -v size="$size" '
BEGIN { head = "  Address         Publics by Value" }
{
    lf = (at += length($0) + 1) <= size   # at: the offset behind the line
    gsub(/\r/, "")
    if ((i = index($0, "\032")) > 0) {     # 0x1A ends the text
        $0 = substr($0, 1, i - 1)
        if ($0 != "") tag(0)
        exit
    }
    if (!lf && $0 == "") exit             # only CR bytes after the last LF
    tag(lf)
}
function tag(lf) {
    if (state == 2 && length($0) + lf < 4) state = 3
    if (state == 2) { if (!first) first = NR; g = first } else g = NR
    printf "%010d%s\n", g, $0
    if (state == 1) state = 2
    if (state == 0 && $0 == head) state = 1
}' "$1" |
sort -s -t "$(printf '\001')" -k1.1,1.21 |
awk '{ printf "%s\r\n", substr($0, 11) }' > "$2"
