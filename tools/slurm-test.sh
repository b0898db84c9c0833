#!/usr/bin/env bash
# The workflow's SLURM profile and the README's `sbatch --array` recipe, run
# on a one-node SLURM cluster started for the test: Debian's munged,
# slurmctld and slurmd as root, with their key, configuration, state, spool,
# logs and sockets in a temporary directory, on ports of their own. Every
# output must equal what corvane-convert writes when it converts the sample
# directory itself. The daemons are ended and the directory removed on the
# way out, whatever happened.
#
# Needs root (the daemons run as root, as on a real cluster's nodes); skips
# otherwise. Environment: CORVANE_CONVERT (default
# build-test/bin/corvane-convert), CORVANE_SHARED_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "$(id -u)" -ne 0 ]; then
    echo "slurm-test: skipped, it must run as root (it starts munged, slurmctld and slurmd)"
    exit 0
fi
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")
mapfile -t samples < <(find "$shared_dir/data/raw" -maxdepth 1 -iname '*.raw' 2>/dev/null | sort)
if [ "${#samples[@]}" -eq 0 ]; then
    echo "slurm-test: skipped, no sample .RAW files in $shared_dir/data/raw"
    exit 0
fi

source tools/packages.sh
# slurm-wlm: slurmctld, slurmd and the client commands; munge: the
# credentials SLURM authenticates with; snakemake: the workflow.
ensure_packages slurm-wlm munge snakemake

convert=$(realpath "${CORVANE_CONVERT:-build-test/bin/corvane-convert}")
# Snakemake's SLURM executor reads USER, which a login shell sets and a
# container's may not.
export USER=${USER:-$(id -un)}
export LSAN_OPTIONS="suppressions=$repo/tests/lsan.supp ${LSAN_OPTIONS:-}"

work=$(mktemp -d)
daemons=()
client=
cleanup() {
    local pid
    # A client still running (the test interrupted) goes first, then its
    # jobs, then the daemons, the most recent first.
    if [ -n "$client" ]; then
        kill -KILL "$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
    fi
    if [ "${#daemons[@]}" -ge 3 ]; then
        scancel --quiet --user=root 2>/dev/null || true
        for _ in $(seq 40); do
            [ -z "$(squeue -h 2>/dev/null)" ] && break
            sleep 0.5
        done
    fi
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        pid=${daemons[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
# Runs a client of the cluster where cleanup() can end it.
run_client() {
    "$@" &
    client=$!
    local status=0
    wait "$client" || status=$?
    client=
    return "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "slurm-test: $*" >&2
    for log in "$work"/cluster/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# --- The cluster.
cluster=$work/cluster
mkdir -m 700 "$cluster" "$cluster/state" "$cluster/spool"
mungekey --create --keyfile="$cluster/munge.key"
# --force: munged refuses a key and socket directory it does not think
# private enough (the temporary directory lies below the world-writable
# /tmp); the directory is root's alone.
# Each daemon in a session of its own (setsid, which execs in place here):
# a Ctrl+C or a timeout that signals the test's process group reaches the
# test, whose cleanup then ends the jobs before the daemons, instead of the
# daemons dying under running jobs.
setsid munged --foreground --force --key-file="$cluster/munge.key" --socket="$cluster/munge.socket" \
    --pid-file="$cluster/munged.pid" --seed-file="$cluster/munge.seed" \
    --log-file="$cluster/munged.log" >"$cluster/munged.out" 2>&1 &
daemons+=($!)

# Two free ports, for the controller and the node.
read -r controller_port node_port < <(/usr/bin/python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
host=$(hostname -s)
export SLURM_CONF=$cluster/slurm.conf
# Two CPUs and 2 GB of the machine's, whatever it has (config_overrides):
# two conversions at a time, each asking for 500 MB as the profile does.
cat >"$SLURM_CONF" <<EOF
ClusterName=corvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$cluster/munge.socket
CredType=cred/munge
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SlurmdParameters=config_overrides
ReturnToService=2
# A cancelled job's processes are killed two seconds after their SIGTERM,
# so that the cleanup of an interrupted test does not wait 30.
KillWait=2
MpiDefault=none
SchedulerType=sched/backfill
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=2000 State=UNKNOWN
PartitionName=short Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

for _ in $(seq 50); do
    [ -S "$cluster/munge.socket" ] && break
    sleep 0.1
done
[ -S "$cluster/munge.socket" ] || fail "munged did not start"
setsid slurmctld -D -c -f "$SLURM_CONF" >"$cluster/slurmctld.out" 2>&1 &
daemons+=($!)
setsid slurmd -D -f "$SLURM_CONF" >"$cluster/slurmd.out" 2>&1 &
daemons+=($!)
state=
for _ in $(seq 60); do
    state=$(sinfo -h -n "$host" -o %T 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.5
done
[ "$state" = idle ] || fail "the node did not come up (state '${state:-none}')"
echo "slurm-test: one-node cluster up ($host, partition short)"

# --- The inputs and what corvane-convert writes of them.
mkdir "$work/raw"
cp "${samples[@]}" "$work/raw/"
"$convert" -q -o "$work/direct" "$work/raw"
expected=$(cd "$work/direct" && ls | sort)

# Every output of `dir` equals corvane-convert's, and there are no others.
compare() {
    local name=$1 dir=$2 produced file
    produced=$(cd "$dir" && ls -p | grep -v / | sort)
    if [ "$expected" != "$produced" ]; then
        diff <(echo "$expected") <(echo "$produced") >&2 || true
        fail "$name: other files than corvane-convert's"
    fi
    for file in $expected; do
        cmp "$work/direct/$file" "$dir/$file" || fail "$name: $file differs"
    done
    echo "slurm-test: $name: $(echo "$expected" | wc -l) outputs equal to corvane-convert's"
}

# --- The workflow, each conversion a SLURM job through the profile.
mkdir "$work/snakemake"
# One status check a second: Snakemake makes any rate above one a check
# every 30 seconds on SLURM, which a real cluster wants and a test does not.
run_client snakemake -s "$repo/workflow/Snakefile" --profile "$repo/workflow/profiles/slurm" \
    --directory "$work/snakemake" --latency-wait 5 --max-status-checks-per-second 1 \
    --config raw_dir="$work/raw" output_dir="$work/snakemake-out" corvane_convert="$convert" \
    >"$work/snakemake.log" 2>&1 || {
    tail -n 40 "$work/snakemake.log" >&2
    fail "the workflow failed on SLURM"
}
submitted=$(grep -c "has been submitted with SLURM jobid" "$work/snakemake.log" || true)
[ "$submitted" -eq "${#samples[@]}" ] \
    || fail "the workflow submitted $submitted SLURM jobs for ${#samples[@]} inputs"
compare "SLURM profile ($submitted SLURM jobs)" "$work/snakemake-out"

# --- The README's array recipe, as it stands there, on these directories.
recipe=$(/usr/bin/python3 - "$repo/README.md" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text.split("### On a SLURM cluster without Snakemake", 1)[1]
print(re.search(r"```sh\n(.*?)```", section, re.S).group(1), end="")
EOF
)
recipe=${recipe//\/data\/run42/$work/raw}
recipe=${recipe//\/scratch\/out/$work/array-out}
# sbatch returns at once; --wait makes it return when the array has ended.
recipe=${recipe/sbatch /sbatch --wait --quiet }
mkdir "$work/array" "$work/bin"
ln -s "$convert" "$work/bin/corvane-convert"
run_client env -C "$work/array" PATH="$work/bin:$PATH" bash -euo pipefail -c "$recipe" \
    || fail "the README's array recipe failed"
compare "README's sbatch --array recipe (${#samples[@]} array tasks)" "$work/array-out"
