#!/usr/bin/env bash
# Starts a Slurm cluster of one node on this machine (MUNGE, slurmctld and
# slurmd from Debian's packages, in a temporary folder, on free ports), runs a
# sweep of the sample expert there as the job array that `korvane-replay
# --emit-slurm` writes, and checks that the merged table is the one the same
# sweep gives when run at once on this machine; then a walk-forward the same
# way, stitched by the array's last job. Stops the daemons and removes
# the folder whatever happens. Runs as root, through sudo if need be (slurmd
# runs each job as the user who submitted it), over a build in build/
# (scripts/test.sh or scripts/replay-sample.sh make one).
#
# Usage: scripts/slurm-sweep-check.sh [build folder]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
tool=$build/tools/replay/korvane-replay
classpath=$build/java/korvane-samples.jar:$build/java/korvane.jar
[ -x "$tool" ] || { echo "slurm check: no $tool; build first" >&2; exit 1; }
for program in munged slurmctld slurmd sbatch squeue; do
  command -v "$program" > /dev/null \
    || { echo "slurm check: $program is missing: run scripts/setup.sh" >&2; exit 1; }
done

folder=$(mktemp -d /tmp/korvane-slurm-XXXXXX)
chmod 700 "$folder"
pids=()
finish() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
  if [ $status -eq 0 ]; then
    rm -rf "$folder"
  else
    echo "slurm check: failed; its folder is kept: $folder" >&2
  fi
  exit $status
}
trap finish EXIT

# A port nobody listens on here.
freePort() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    (: < "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo $port; return; }
  done
}

# MUNGE, with a key and a socket of its own.
dd if=/dev/urandom of="$folder/munge.key" bs=1024 count=1 status=none
chmod 400 "$folder/munge.key"
munged --force --socket="$folder/munge.socket" --key-file="$folder/munge.key" \
  --pid-file="$folder/munged.pid" --log-file="$folder/munged.log" --seed-file="$folder/munge.seed"
pids+=("$(cat "$folder/munged.pid")")

node=$(hostname -s)
mkdir -p "$folder/state" "$folder/spool"
cat > "$folder/slurm.conf" << EOF
ClusterName=korvane-check
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(freePort)
SlurmdPort=$(freePort)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$folder/munge.socket
SlurmUser=root
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=300
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$folder/slurm.conf
slurmctld -c -f "$SLURM_CONF"
for _ in $(seq 100); do [ -s "$folder/slurmctld.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$folder/slurmctld.pid")")
slurmd -f "$SLURM_CONF" -N "$node"
for _ in $(seq 100); do [ -s "$folder/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$folder/slurmd.pid")")

# The node is up once it takes jobs; a loaded machine may take a while.
for _ in $(seq 600); do
  state=$(sinfo -h -n "$node" -o %t 2> /dev/null || true)
  [[ $state == idle* ]] && break
  sleep 0.2
done
[[ ${state:-} == idle* ]] \
  || { echo "slurm check: timed out: the node wasn't up after 120 s (${state:-no state})" >&2; exit 1; }

# The sweep: on this machine at once, then as the emitted array.
sweep=(--classpath "$classpath" --jvm-option=-Xcheck:jni
  --sweep int:FastPeriod=3:8 --sweep int:SlowPeriod=10:40:10 --trade --rank netProfit
  korvane/samples/MovingAverageCross "$root/examples/eurusd-ticks.csv")
# The array's tables and logs go in a folder whose name has a blank and a
# "%", which the script must quote and Slurm must not read as a pattern.
out="$folder/cluster at 5%"
mkdir "$out"
cd "$folder"
"$tool" "${sweep[@]}" --results "$folder/here.csv" -j 4 > "$folder/here.txt"
"$tool" "${sweep[@]}" --results "$out/cluster.csv" --tasks 3 -j 2 \
  --emit-slurm "$folder/sweep.sbatch"
bash "$folder/sweep.sbatch"

# The merge runs once the three tasks have ended well; room for a machine
# many times slower than one where it all takes seconds.
waitForJobs() {
  local ended=false
  for _ in $(seq 1500); do
    squeue -h | grep -q . || { ended=true; break; }
    sleep 0.2
  done
  if ! $ended; then
    echo "slurm check: timed out: the jobs were still queued or running after 300 s:" >&2
    squeue >&2 || true
    exit 1
  fi
}
waitForJobs
if ! cmp -s "$folder/here.csv" "$out/cluster.csv"; then
  echo "slurm check: the cluster's table differs from the one run here:" >&2
  diff "$folder/here.csv" "$out/cluster.csv" >&2 || true
  tail -n 20 "$out"/*.log "$folder"/*.log >&2 || true
  exit 1
fi
for log in cluster.shard-1.log cluster.shard-2.log cluster.shard-3.log cluster.merge.log; do
  [ -s "$out/$log" ] || {
    echo "slurm check: no $log beside the table; the folder has:" >&2
    ls -la "$out" "$folder" >&2
    exit 1
  }
done
grep -h WARNING "$out"/*.log && { echo "slurm check: JNI warnings" >&2; exit 1; }
echo "slurm check: the sweep as a Slurm array of 3 tasks merged to the table run here" \
  "($(($(wc -l < "$folder/here.csv") - 1)) rows)"

# A walk-forward the same way: its in-sample runs as the array, and the last
# job stitching them into the windows and the account run here.
walk=(--classpath "$classpath" --jvm-option=-Xcheck:jni --walk-forward 4w:2w
  --sweep int:FastPeriod=3:6 --sweep int:SlowPeriod=10:30:10 --trade --monte-carlo 100
  korvane/samples/MovingAverageCross "$root/examples/EURUSD60.hst")
"$tool" "${walk[@]}" --results "$folder/walk-here.csv" --trades "$folder/walk-here-trades.csv" \
  > "$folder/walk-here.txt"
"$tool" "${walk[@]}" --results "$out/walk.csv" --trades "$out/walk-trades.csv" --tasks 3 \
  --emit-slurm "$folder/walk.sbatch"
bash "$folder/walk.sbatch"
waitForJobs
for pair in "walk-here.csv:walk.csv" "walk-here-trades.csv:walk-trades.csv"; do
  if ! cmp -s "$folder/${pair%%:*}" "$out/${pair#*:}"; then
    echo "slurm check: the cluster's walk-forward differs from the one run here:" >&2
    diff "$folder/${pair%%:*}" "$out/${pair#*:}" >&2 || true
    tail -n 20 "$out"/walk*.log >&2 || true
    exit 1
  fi
done
grep -h WARNING "$out"/walk*.log && { echo "slurm check: JNI warnings" >&2; exit 1; }
echo "slurm check: the walk-forward's in-sample runs as a Slurm array of 3 tasks stitched to" \
  "the windows run here ($(($(wc -l < "$folder/walk-here.csv") - 1)) windows)"
