#!/usr/bin/env bash
# One batch of many small streams into an S3 store (KROBenchS3Batch of BUILD_DIR/bin):
# its wall time, and the requests radosgw counted for it (its "rgw.req" counter, read
# from its admin socket before and after); beside it curl putting as many objects of the
# same size on 16 connections (--parallel-max 16, signed with --aws-sigv4). Uses the cluster KRO_S3_ENV names (an s3.env
# of scripts/ceph-s3.sh), else brings one up in a temporary folder and stops it on every
# way out.
#
# Usage: scripts/bench-s3-batch.sh BUILD_DIR [FILES [BYTES [ROUNDS]]]   (2000 16384 3)
# Exit status: 0 when every round worked, 1 when one failed, 2 on a usage error.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 4 ]; then
  echo "usage: scripts/bench-s3-batch.sh BUILD_DIR [FILES [BYTES [ROUNDS]]]" >&2
  exit 2
fi
program=$1/bin/KROBenchS3Batch
files=${2:-2000} bytes=${3:-16384} rounds=${4:-3}
[ -x "$program" ] || { echo "bench-s3-batch: no $program; build it first" >&2; exit 2; }

cluster=
work=$(mktemp -d /tmp/kro-bench-s3-batch-work-XXXXXX)
stop() {
  rm -rf "$work"
  if [ -n "$cluster" ]; then
    "$here/scripts/ceph-s3.sh" down "$cluster" >/dev/null || true
    rm -rf "$cluster"
  fi
}
trap stop EXIT
env_file=${KRO_S3_ENV:-}
if [ -z "$env_file" ]; then
  cluster=$(mktemp -d /tmp/kro-bench-s3-batch-XXXXXX)
  "$here/scripts/ceph-s3.sh" up "$cluster" >/dev/null
  env_file=$cluster/s3.env
fi
conf=$(sed -n "s/^export KRO_CEPH_CONF=//p" "$env_file" | tr -d "'")
socket=$(dirname "$conf")/run/client.rgw.s3.asok
requests() {
  ceph --conf "$conf" --admin-daemon "$socket" perf dump |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["rgw"]["req"])'
}

# curl's list of PUTs, and the key pair in a private file of its options (never on a
# command line).
(
  # shellcheck source=/dev/null
  . "$env_file"
  umask 077
  printf 'user = "%s:%s"\n' "$KRO_S3_ACCESS_KEY" "$KRO_S3_SECRET_KEY" >"$work/keys"
  head -c "$bytes" /dev/urandom >"$work/object"
  for ((i = 0; i < files; ++i)); do
    printf 'upload-file = "%s"\nurl = "%s/%s/bench-curl/%s/o_%d"\n' \
      "$work/object" "$KRO_S3_ENDPOINT" "$KRO_S3_BUCKET" "$$" "$i"
  done >"$work/puts"
  echo "$KRO_S3_REGION" >"$work/region"
)
curl_puts() {
  local start end
  start=$(date +%s.%N)
  curl -sS --no-progress-meter --fail -o /dev/null --parallel --parallel-max 16 -K "$work/keys" \
    --aws-sigv4 "aws:amz:$(cat "$work/region"):s3" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" \
    -K "$work/puts"
  end=$(date +%s.%N)
  python3 -c "import sys; t = float(sys.argv[2]) - float(sys.argv[1]); n = int(sys.argv[3])
print(f'curl, {n} PUTs on 16 connections: {t:.3f} s, {n / t:.0f} objects/s')" "$start" "$end" "$files"
}

for ((round = 1; round <= rounds; ++round)); do
  before=$(requests)
  "$program" "$env_file" "$files" "$bytes" 1
  after=$(requests)
  echo "  requests counted by radosgw: $((after - before)) ($(((after - before) * 100 / files)) per 100 streams)"
  curl_puts
done
