#!/usr/bin/env bash
# Greps every trace and log that a test run left in DIR (run the suite with
# TMPDIR=DIR and SUP_E2E_KEEP=1, as scripts/sanitize.sh does) for the
# passwords that the tests type, their MD5 digests and their scrambled forms
# under the tests' key. Inputs (scripts, SQL) and databases are not logs and
# are skipped. Exits 1 and names the files on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:?usage: scripts/secrets-check.sh DIR}
KEY=${SECRETS_CHECK_KEY:-test-key}   # crypto.key of the end-to-end harness

# The passwords typed by the tests: texts typed into the portal grid or the
# collection-order password edit, or given as a new login's password, that
# are no login (no "@"), no mask and long enough not to be a flag.
mapfile -t typed < <(
  grep -rhoE 'type (dbgPortal|dbeSenha) \\"[^"\\]+|NewLogin\("[^"]*", "[^"*]+"' tests \
    | sed -E 's/.*\\"//; s/.*, "//; s/"$//' | grep -vE '@|^\*+$' | awk 'length($0) >= 6' | sort -u
)
[ ${#typed[@]} -gt 0 ] || { echo "secrets-check: no typed passwords found in the tests" >&2; exit 1; }

needles=()
for p in "${typed[@]}"; do
  needles+=("$p")
  needles+=("$(printf %s "$p" | md5sum | cut -d' ' -f1)")
  needles+=("$(printf %s "$p" | openssl dgst -sha256 -hmac "$KEY" -binary | base64 | tr '+/' '-_' | cut -c1-10)")
done

mapfile -t logs < <(find "$DIR" -type f \( -name '*.trace' -o -name '*.errors' -o -name '*.log' -o -name '*.err' \
  -o -name '*.out' -o -name 'log.txt' \) 2>/dev/null)
found=0
for n in "${needles[@]}"; do
  [ ${#logs[@]} -gt 0 ] || break
  if hits=$(grep -lF -- "$n" "${logs[@]}" 2>/dev/null); then
    echo "secrets-check: a password, digest or scrambled form reached these logs:" >&2
    echo "$hits" | sed 's/^/  /' >&2
    found=1
  fi
done
echo "secrets-check: ${#typed[@]} typed passwords (${#needles[@]} forms) looked for in ${#logs[@]} traces and logs"
exit $found
