#!/usr/bin/env bash
# Makes the encrypted PDF fixtures with compressed object streams used by
# tests/engine/security_handler_test.cpp, and keys.txt beside them: what each
# file's /Encrypt dictionary and /ID hold, and the file key that qpdf derives
# from the empty user password. Run by hand when the fixtures must change; CI
# only reads the committed files.
#
#   apt-get install qpdf jq
#   tests/data/encrypted/make_fixtures.sh
#
# Every file is ../objstm/gs_qpdf.pdf, encrypted by qpdf with its object
# streams generated anew:
# r2_rc4_40.pdf         40-bit RC4, revision 2
# r3_rc4_128.pdf        128-bit RC4, revision 3
# r4_rc4_128.pdf        128-bit RC4 through a crypt filter (/V 4, /CFM /V2)
# r4_aes_128.pdf        AES-128 (/V 4, /CFM /AESV2)
# r4_aes_cleartext.pdf  the same with /EncryptMetadata false
# r5_aes_256.pdf        AES-256, revision 5
# r6_aes_256.pdf        AES-256, revision 6
# *_password.pdf        the same kinds with the user password "secret"
set -euo pipefail
cd "$(dirname "$0")"
source=../objstm/gs_qpdf.pdf

encrypt() {
    local out=$1 user=$2 bits=$3
    shift 3
    qpdf --allow-weak-crypto --static-id --object-streams=generate \
        --encrypt "$user" owner "$bits" "$@" -- "$source" "$out"
}

encrypt r2_rc4_40.pdf "" 40
encrypt r3_rc4_128.pdf "" 128 --use-aes=n
encrypt r4_rc4_128.pdf "" 128 --use-aes=n --force-V4
encrypt r4_aes_128.pdf "" 128 --use-aes=y
encrypt r4_aes_cleartext.pdf "" 128 --use-aes=y --cleartext-metadata
encrypt r5_aes_256.pdf "" 256 --force-R5
encrypt r6_aes_256.pdf "" 256
encrypt r2_password.pdf secret 40
encrypt r3_password.pdf secret 128 --use-aes=n
encrypt r4_password.pdf secret 128 --use-aes=y
encrypt r5_password.pdf secret 256 --force-R5
encrypt r6_password.pdf secret 256

# One line a file: name, then key=value fields; an empty value is an absent
# entry. Strings are in hex. StmF and StrF give the /CFM of the crypt filter
# that the entry names, or Identity; "-" below /V 4, where RC4 is implied.
# key is the file key from the empty password, "-" when it does not open the
# file.
{
    echo "# Made by make_fixtures.sh: see there."
    for pdf in r*.pdf; do
        grep -aq '/ObjStm' "$pdf" || { echo "$pdf has no object stream" >&2; exit 1; }
        key=$(qpdf --show-encryption --show-encryption-key "$pdf" 2>/dev/null |
            sed -n 's/^Encryption key = //p' || true)
        qpdf --json=2 --json-key=qpdf --password=owner "$pdf" | jq -r --arg name "$pdf" \
            --arg key "${key:--}" '
            .qpdf[1] as $o
            | $o.trailer.value as $t
            | $o["obj:" + $t["/Encrypt"]].value as $e
            | def hex: if . == null then "" else ltrimstr("b:") end;
              def method($entry):
                if ($e["/V"] // 0) < 4 then "-"
                elif ($e[$entry] // "/Identity") == "/Identity" then "Identity"
                else ($e["/CF"][$e[$entry]]["/CFM"] // "/None") | ltrimstr("/") end;
            [$name,
             "Filter=" + ($e["/Filter"] | ltrimstr("/")),
             "V=" + ($e["/V"] | tostring),
             "R=" + ($e["/R"] | tostring),
             "Length=" + (($e["/Length"] // "") | tostring),
             "P=" + ($e["/P"] | tostring),
             "EncryptMetadata=" + (if $e | has("/EncryptMetadata") then $e["/EncryptMetadata"] else true end | tostring),
             "StmF=" + method("/StmF"),
             "StrF=" + method("/StrF"),
             "O=" + ($e["/O"] | hex), "U=" + ($e["/U"] | hex),
             "OE=" + ($e["/OE"] | hex), "UE=" + ($e["/UE"] | hex),
             "Perms=" + ($e["/Perms"] | hex),
             "ID=" + ($t["/ID"][0] | hex),
             "key=" + $key] | join(" ")'
        qpdf --check "$pdf" >/dev/null 2>&1 || qpdf --check --password=secret "$pdf" >/dev/null
    done
} >keys.txt
cat keys.txt
