#!/usr/bin/env bash
# Checks that no secret of the test run reached anything the client printed
# or wrote: the test output, the statement log of the fault server (every
# statement the client sent), the local stores and pictures the tests left.
# The secrets: the database and SMTP passwords, and every account password
# the tests learnt from an e-mail (one per line in the secrets file).
#
#   check-secrets.sh SECRETS_FILE PLACE...
# Exits 1 naming the place (never the secret) when one is found.
set -euo pipefail
secrets_file=$1
shift
[[ -s $secrets_file ]] || { echo "check-secrets: no secrets listed in $secrets_file" >&2; exit 1; }

count=0
found=0
while IFS= read -r secret; do
  [[ -n $secret ]] || continue
  count=$((count + 1))
  for place in "$@"; do
    [[ -e $place ]] || continue
    if grep -rqaF -- "$secret" "$place"; then
      echo "check-secrets: secret #$count appears in: $(grep -rlaF -- "$secret" "$place" | head -3 | tr '\n' ' ')" >&2
      found=1
    fi
  done
done <"$secrets_file"

if ((found)); then
  exit 1
fi
echo "check-secrets: $count secrets, none found in $# places"
