#!/usr/bin/env bash
# Makes the encrypted PDF fixtures with compressed object streams used by
# tests/engine/crypt/security_handler_test.cpp, and keys.txt beside them: what
# each file's /Encrypt dictionary and /ID hold, its two passwords, and the file
# key that qpdf derives from them. Run by hand when the fixtures must change;
# CI only reads the committed files. A file that is already there is kept (the
# salts and keys of revisions 5 and 6 are random, so a new one would differ):
# delete it to make it anew.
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
# r4_long_password.pdf  AES-128 with passwords of over 32 bytes, which count
#                       up to their 32nd byte only
# r6_utf8_password.pdf  AES-256 with passwords of UTF-8 bytes beyond ASCII
# r6_long_password.pdf  AES-256 with passwords of 127 bytes, the most that
#                       count: the tests add a tail that must change nothing.
#                       (qpdf hashes the whole of a longer password when it
#                       writes, but its first 127 bytes when it reads, so a
#                       file it writes with one opens for no reader.)
# The owner password is "owner" unless the list below says otherwise.
set -euo pipefail
cd "$(dirname "$0")"
source=../objstm/gs_qpdf.pdf

long_user="a user password that runs past thirty-two bytes"
long_owner="an owner password that runs past thirty-two bytes"
longest_user=$(printf 'a user password of 127 bytes, %.0s' 1 2 3 4 5 | cut -c1-127)
longest_owner=$(printf 'an owner password of 127 bytes, %.0s' 1 2 3 4 5 | cut -c1-127)
declare -A user_of owner_of

# Passwords are taken as the bytes they are (no conversion to another
# encoding), as the tests hand them to the engine.
encrypt() {
    local out=$1 user=$2 owner=$3 bits=$4
    shift 4
    user_of[$out]=$user
    owner_of[$out]=$owner
    [ -e "$out" ] && return
    qpdf --allow-weak-crypto --static-id --object-streams=generate --password-mode=bytes \
        --encrypt "$user" "$owner" "$bits" "$@" -- "$source" "$out"
}

encrypt r2_rc4_40.pdf "" owner 40
encrypt r3_rc4_128.pdf "" owner 128 --use-aes=n
encrypt r4_rc4_128.pdf "" owner 128 --use-aes=n --force-V4
encrypt r4_aes_128.pdf "" owner 128 --use-aes=y
encrypt r4_aes_cleartext.pdf "" owner 128 --use-aes=y --cleartext-metadata
encrypt r5_aes_256.pdf "" owner 256 --force-R5
encrypt r6_aes_256.pdf "" owner 256
encrypt r2_password.pdf secret owner 40
encrypt r3_password.pdf secret owner 128 --use-aes=n
encrypt r4_password.pdf secret owner 128 --use-aes=y
encrypt r5_password.pdf secret owner 256 --force-R5
encrypt r6_password.pdf secret owner 256
encrypt r4_long_password.pdf "$long_user" "$long_owner" 128 --use-aes=y
encrypt r6_utf8_password.pdf "Grüße, 日本" "Eigentümer ✓" 256
encrypt r6_long_password.pdf "$longest_user" "$longest_owner" 256

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# One line a file: name, then key=value fields; an empty value is an absent
# entry. Strings are in hex. StmF and StrF give the /CFM of the crypt filter
# that the entry names, or Identity; "-" below /V 4, where RC4 is implied.
# UserPassword and OwnerPassword are the passwords' bytes in hex; key is the
# file key that the user password gives.
{
    echo "# Made by make_fixtures.sh: see there."
    for pdf in r*.pdf; do
        grep -aq '/ObjStm' "$pdf" || { echo "$pdf has no object stream" >&2; exit 1; }
        user=${user_of[$pdf]} owner=${owner_of[$pdf]}
        key=$(qpdf --password-mode=bytes --password="$user" --show-encryption \
            --show-encryption-key "$pdf" | sed -n 's/^Encryption key = //p')
        [ -n "$key" ] || { echo "qpdf shows no key of $pdf" >&2; exit 1; }
        qpdf --json=2 --json-key=qpdf --password-mode=bytes --password="$owner" "$pdf" |
            jq -r --arg name "$pdf" --arg key "$key" \
            --arg user "$(hex "$user")" --arg owner "$(hex "$owner")" '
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
             "UserPassword=" + $user, "OwnerPassword=" + $owner,
             "key=" + $key] | join(" ")'
        qpdf --check --password-mode=bytes --password="$user" "$pdf" >/dev/null
    done
} >keys.txt
cat keys.txt
