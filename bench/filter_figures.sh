#!/bin/sh
# The filter analysis's figures of the simulated bandpass on the sample setup, zoomed to
# the filter (center 10700 kHz, 50 kHz per division), over noise seeds 1 to SEEDS: the
# -3 dB width and Q of each run's CSV file, after PASSES passes, at the noise NOISE_DB and
# with any further setup lines given (for example "average=16").
# Usage: bench/filter_figures.sh [BUILD_DIR] [NOISE_DB] [SEEDS] [PASSES] [SETUP_LINE...]
set -e
build=$(cd "${1:-build}" && pwd)
noise=${2:-0.1}
seeds=${3:-6}
passes=${4:-2}
[ $# -gt 4 ] && shift 4 || shift $#
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/trolmer.set" "$build/trolmdet.cal" "$work/"
sed -i -e 's/^sim_access_ns=.*/sim_access_ns=0/' -e 's/^do_save_traces=.*/do_save_traces=0/' \
    -e 's/^center=.*/center=10700/' -e 's/^span=.*/span=50/' \
    -e "s/^sim_noise_db=.*/sim_noise_db=$noise/" "$work/trolmer.set"
echo "filter_analysis=1" >> "$work/trolmer.set"
for line in "$@"; do
    echo "$line" >> "$work/trolmer.set"
done
printf '<passes:%s><F9>figures<Enter>\n' "$passes" > "$work/keys"
seed=1
while [ "$seed" -le "$seeds" ]; do
    sed "s/^sim_seed=.*/sim_seed=$seed/" "$work/trolmer.set" > "$work/seed.set"
    (cd "$work" && TROLMER_KEYS=keys "$build/trolmer" /dseed.set > console.txt)
    bw=$(sed -n 's/^# bw_3db_hz: //p' "$work/figures.csv")
    q=$(sed -n 's/^# q: //p' "$work/figures.csv")
    il=$(sed -n "s/^# insertion_loss_db: //p" "$work/figures.csv")
    echo "seed $seed: bw_3db_hz $bw q $q insertion_loss_db $il"
    seed=$((seed + 1))
done
