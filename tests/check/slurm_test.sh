#!/usr/bin/env bash
# The node check under a real Slurm, from Debian's packages, on this one
# machine: munged, slurmctld and two slurmd "nodes" (each its own name and
# port), started by hand as root in a temporary folder and stopped by their
# PIDs at the end. Through it: srun gathering over both nodes, an sbatch job
# array, the shipped HealthCheckProgram draining both nodes with a reference
# they can never meet and resuming them with one they always meet, and a
# node whose kernel computes wrong, drained as CRITICAL. The references'
# bounds lie far from any figure, so no verdict depends on the load.
# Skipped (exit 77) only where Slurm cannot start here, with the reason.
#
#   slurm_test.sh CHECK PROGRAM WRONG_KERNEL_PROGRAM HEALTHCHECK_SCRIPT
set -uo pipefail
export LC_ALL=C
check_tool=$(readlink -f "$1") program=$(readlink -f "$2") wrong_kernel=$(readlink -f "$3")
healthcheck=$(readlink -f "$4")
skipped=77
started=$(date +%s)

skip() { echo "SKIP: Slurm cannot start here: $*"; exit "$skipped"; }
[ "$(id -u)" -eq 0 ] || skip "the daemons need root"
for tool in munged mungekey munge slurmctld slurmd srun sbatch sinfo scontrol squeue; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/test-all.sh installs it)"
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
expect() { # what, got, wanted
    if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: got '$2', wanted '$3'"; fi
}
expect_match() { # what, got, extended regex
    if [[ $2 =~ $3 ]]; then ok "$1"; else fail "$1: '$2' does not match '$3'"; fi
}

scratch=$(mktemp -d /tmp/korvantbus-slurm-XXXXXX)
chmod 0755 "$scratch" # munged wants every folder on its socket's path searchable
pids=()
stop_all() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[$i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
}
show_logs() {
    local log
    for log in "$scratch"/log/*; do echo "--- $log"; tail -n 15 "$log"; done >&2
}
cleanup() {
    stop_all
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # seconds, command...: polls the command every 0.2 s
    local end=$(($(date +%s) + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.2
    done
}
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_ports() { # three consecutive free ports below the ephemeral range
    local base
    for _ in $(seq 1 50); do
        base=$((20000 + (RANDOM % 1000) * 10))
        port_free "$base" && port_free $((base + 1)) && port_free $((base + 2)) &&
            { echo "$base"; return 0; }
    done
    return 1
}

# ---- The cluster -------------------------------------------------------------
mkdir -p "$scratch"/{munge,state,spool/n1,spool/n2,log,jobs,bin}
chmod 0755 "$scratch/munge"
mungekey --create --bits=1024 --keyfile="$scratch/munge/munge.key" >/dev/null 2>&1 ||
    skip "mungekey cannot make a key"
munged --foreground --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
    --pid-file="$scratch/munge/pid" --log-file="$scratch/log/munged.log" \
    --seed-file="$scratch/munge/seed" --num-threads=2 >"$scratch/log/munged.out" 2>&1 &
pids+=($!)
wait_for 10 bash -c "munge -S '$scratch/munge/socket' -n | unmunge -S '$scratch/munge/socket'" ||
    { show_logs; skip "munged does not answer on its socket"; }

ports=$(free_ports) || skip "no three free TCP ports"
host=$(hostname -s)
node1=$host-n1 node2=$host-n2
cpus=$(nproc)
memory=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.9 }' /proc/meminfo)
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=korvantbus
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ports
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool/%n
SlurmctldPidFile=$scratch/state/slurmctld.pid
SlurmdPidFile=$scratch/spool/slurmd-%n.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
InactiveLimit=0
KillWait=5
MinJobAge=5
HealthCheckProgram=$scratch/healthcheck.sh
HealthCheckInterval=3
HealthCheckNodeState=IDLE
NodeName=$node1 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((ports + 1)) CPUs=$cpus RealMemory=$memory State=UNKNOWN
NodeName=$node2 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((ports + 2)) CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=all Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF

# The check and the program side by side, as the packages install them: the
# check finds the program beside it.
cp "$check_tool" "$scratch/bin/korvantbus-check"
ln -s "$program" "$scratch/bin/korvantbus"
export PATH=$scratch/bin:$PATH
# slurmd runs the health check with no PATH and no SLURM_CONF: the site's
# settings file gives them, as the shipped script reads it. The health check
# measures only while the file "enabled" exists, so that it does not run
# beside the other parts of this test.
settings=$scratch/korvantbus-check.settings
cat >"$scratch/healthcheck.sh" <<EOF
#!/bin/sh
[ -e $scratch/enabled ] || exit 0
verdict=\$(KORVANTBUS_CHECK_SETTINGS=$settings $healthcheck)
status=\$?
echo "\$(date +%T) \$SLURMD_NODENAME \$status \$verdict" >>$scratch/log/healthcheck-runs.log
exit \$status
EOF
chmod 0755 "$scratch/healthcheck.sh"
use_settings() { # reference, further options of the check
    cat >"$settings" <<EOF
PATH=$scratch/bin:/usr/sbin:/usr/bin:/sbin:/bin
SLURM_CONF=$SLURM_CONF
KORVANTBUS_REFERENCE=$1
KORVANTBUS_JSON=$scratch/health.jsonl
KORVANTBUS_LOCKS=$scratch
KORVANTBUS_CHECK_OPTIONS="--budget 30 --busy-above 1000 $2"
EOF
}

slurmctld -D -f "$SLURM_CONF" >"$scratch/log/slurmctld.out" 2>&1 &
pids+=($!)
wait_for 20 scontrol ping || { show_logs; skip "slurmctld does not answer scontrol ping"; }
for node in "$node1" "$node2"; do
    slurmd -D -f "$SLURM_CONF" -N "$node" >"$scratch/log/slurmd-$node.out" 2>&1 &
    pids+=($!)
done
state_of() { sinfo -h -N -n "$1" -o '%T' 2>/dev/null | head -n 1; }
reason_of() { scontrol show node "$1" 2>/dev/null | sed -n 's/^ *Reason=//p'; }
both_are() { [ "$(state_of "$node1")" = "$1" ] && [ "$(state_of "$node2")" = "$1" ]; }
wait_for 30 both_are idle || { show_logs; skip "the two slurmd nodes do not reach idle"; }
probe=$(timeout 60 srun -Q -N1 -n1 hostname 2>&1)
[ "$probe" = "$(hostname)" ] || { show_logs; skip "srun cannot start a step: $probe"; }
echo "Slurm $(slurmd -V | awk '{print $2}') up in $(($(date +%s) - started)) s: $node1, $node2"
cd "$scratch" || exit 1
if [ -n "${KORVANTBUS_SLURM_HOLD:-}" ]; then
    # For trying commands by hand on this cluster: it stays up until the
    # file named is removed.
    touch "$scratch/hold"
    echo "held: export SLURM_CONF=$SLURM_CONF PATH=$PATH; rm $scratch/hold to go on"
    while [ -e "$scratch/hold" ]; do sleep 1; done
fi

# ---- srun over both nodes, gathered ------------------------------------------
timeout 120 srun -Q --nodes=2 --ntasks-per-node=1 --exclusive korvantbus-check run \
    --json - >"$scratch/lines.jsonl" 2>"$scratch/srun.err"
expect "srun: status" "$?" 0
expect "srun: one JSON line per node, keyed on the node Slurm names" \
    "$(/usr/bin/python3 -c 'import json, sys
print(" ".join(sorted(json.loads(t)["node"] for t in open(sys.argv[1]))))' "$scratch/lines.jsonl")" \
    "$node1 $node2"
expect_match "srun: each node's verdict on standard error" "$(sort "$scratch/srun.err")" \
    $'^OK: measured .*\nOK: measured '
# Two references from the lines: bounds that every figure meets, and bounds
# that none can.
korvantbus-check learn "$scratch/lines.jsonl" >"$scratch/learned.json" ||
    fail "learn from the srun lines"
for kind in pass:0.000001 never:1000000; do
    /usr/bin/python3 - "$scratch/learned.json" "${kind#*:}" >"$scratch/${kind%%:*}.json" <<'EOF'
import json, sys
reference, factor = json.load(open(sys.argv[1])), float(sys.argv[2])
for kind in reference["kinds"]:
    for entry in kind["measurements"]:
        # LAT's bound is an upper one: the other way round.
        entry["bound"] = entry["expected"] * (factor if entry["better"] == "higher" else 1 / factor)
json.dump(reference, sys.stdout)
EOF
done
gathered=$(korvantbus-check gather "$scratch/lines.jsonl" --reference "$scratch/pass.json" \
    --out "$scratch/fleet")
echo "$gathered"
expect "gather: both nodes in the table" \
    "$(awk 'NR > 1 {print $1}' <<<"$gathered" | sort -u | tr '\n' ' ')" "$node1 $node2 "
[ -s "$scratch/fleet.png" ] && [ -s "$scratch/fleet.svg" ] && ok "gather: the picture" ||
    fail "gather: no picture"

# ---- An sbatch job array -----------------------------------------------------
timeout 120 sbatch -Q --wait --array=0-1 -o "$scratch/jobs/array-%a.out" \
    --wrap "korvantbus-check run --json $scratch/array.jsonl"
expect "sbatch array: status" "$?" 0
expect "sbatch array: two lines in the shared file" "$(wc -l <"$scratch/array.jsonl")" 2
verdicts=$(korvantbus-check verify "$scratch/array.jsonl" --reference "$scratch/pass.json")
expect "sbatch array: verify with the passing reference" "$?" 0
expect_match "sbatch array: the verdicts" "$verdicts" "^$host-n[12]: OK: every figure at or above"

# ---- The HealthCheckProgram --------------------------------------------------
# On a node with a running job the script exits 0 without measuring, even
# with a reference no node can meet.
use_settings "$scratch/never.json" ""
job=$(sbatch --parsable -w "$node1" --exclusive -o /dev/null --wrap 'sleep 120')
running() { [ "$(squeue -h -j "$job" -o %T)" = RUNNING ]; }
if wait_for 30 running; then
    verdict=$(SLURMD_NODENAME=$node1 KORVANTBUS_CHECK_SETTINGS=$settings timeout 30 "$healthcheck")
    expect "health check beside a running job: exits 0 without measuring" \
        "$?:$verdict:$(cat "$scratch/health.jsonl" 2>/dev/null)" "0::"
else
    fail "the job for the busy node does not start"
fi
scancel "$job"
wait_for 30 both_are idle || fail "the node of the job does not come back to idle"
drained_by_check() { # node, verdict word
    [ "$(state_of "$1")" = drained ] && [[ $(reason_of "$1") == "korvantbus-check: $2:"* ]]
}
use_settings "$scratch/never.json" ""
touch "$scratch/enabled"
if wait_for 90 drained_by_check "$node1" WARNING && wait_for 30 drained_by_check "$node2" WARNING
then
    ok "health check: a reference never met drains both nodes ($(reason_of "$node1"))"
else
    fail "health check: not drained ($node1 $(state_of "$node1"): $(reason_of "$node1"))"
fi
sinfo -R
use_settings "$scratch/pass.json" ""
if wait_for 90 both_are idle; then
    ok "health check: the passing reference resumes the nodes it drained"
else
    fail "health check: not resumed ($(state_of "$node1"), $(state_of "$node2"))"
fi
use_settings "$scratch/pass.json" "--program $wrong_kernel"
if wait_for 90 drained_by_check "$node1" CRITICAL; then
    ok "health check: a wrong kernel drains the node ($(reason_of "$node1"))"
else
    fail "health check: wrong kernel not drained ($(state_of "$node1"): $(reason_of "$node1"))"
fi
rm -f "$scratch/enabled"
# A check that started before has the last word: wait for it to end.
wait_for 60 bash -c "! pgrep -f '^/usr/bin/python3 $scratch/bin/korvantbus-check'" ||
    fail "a health check does not end"
scontrol update nodename="$node1,$node2" state=resume 2>/dev/null
wait_for 30 both_are idle || fail "the nodes do not come back after the health checks"
[ "$(grep -c . "$scratch/log/healthcheck-runs.log")" -ge 3 ] || fail "the health check ran too few times"

# ---- The wrong kernel through srun -------------------------------------------
verdict=$(timeout 120 srun -Q -N1 -n1 -w "$node2" korvantbus-check run --budget 10 \
    --program "$wrong_kernel" --reference "$scratch/pass.json")
expect "wrong kernel under srun: status" "$?" 2
expect_match "wrong kernel under srun: verdict" "$verdict" '^CRITICAL: \w+ CPU wrote ERR=1'

[ "$failures" -eq 0 ] || show_logs
stop_all
echo "the Slurm test took $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all Slurm checks passed"
