#!/usr/bin/env bash
# Runs every benchmark and prints each figure beside a baseline measured in
# the same run: the text primitives against std::string_view::find, the query
# and the save against the curl command line on the same simulator, the save
# with ID3 tags against the same save without, the save's memory for two file
# sizes and a tagged save's for two song counts, the window's longest event-loop gap, the first
# sound of a song that still arrives, and start-up against a plain X client.
#
#   bench/run_benchmarks.sh [BUILD_DIR]      (default: build-bench)
#
# Build first: cmake --build BUILD_DIR --target vokari-sim vokari-tool vokari-cli-test text_bench window_bench
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
sim_exe=$build/sim/vokari-sim
window_bench=$build/bench/window_bench
tool_exe=$build/app/vokari-tool
runs=3
save_runs=5         # the save against curl -o: median of five

query_member=11000  # 1000 works on 50 song-list pages
save_member=10050   # one work whose MP3 is about 50 MB
huge_member=10051   # one work whose MP3 is about 500 MB
cli_member=2000100  # 100 works
cli_small_member=2000010
cli_port=47181      # where the test build of vokari-cli looks for the service
cli_exe=$build/tests/cli/vokari-cli-test
query_waits_ms=1000 # the query's own two half-second waits
gap_kbps=1          # MP3s sent slowly enough to outlast a query

work=$(mktemp -d)
# What the window remembers (members, folders, its size) goes here, not
# into the user's own settings.
export XDG_CONFIG_HOME=$work/config
sim_pid=""
xvfb_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }
ms_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'; }
# Arithmetic on decimals, to $2 places (default 2).
calc() { awk "BEGIN { printf \"%.${2:-2}f\\n\", $1 }"; }
# The middle one of the numbers given.
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
# The value of NAME in window_bench's "name value" output.
field() { sed -n "s/^$1 //p" <<<"$2"; }

# Starts vokari-sim on a free port with a fresh request log; sets sim_pid and
# sim_host.
start_sim() {
    local latency=$1 port=${2:-0}
    shift $(($# < 2 ? $# : 2))
    : >"$work/sim.out"
    : >"$work/requests.log"
    "$sim_exe" --port "$port" --latency-ms "$latency" --log "$work/requests.log" "$@" >"$work/sim.out" 2>/dev/null &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/sim.out" ] && break
        sleep 0.05
    done
    sim_host="127.0.0.1:$(head -n1 "$work/sim.out")"
}
stop_sim() {
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=""
}
# Targets the simulator has seen, oldest first.
logged_targets() { cut -f1 "$work/requests.log" | awk '{print $2}'; }

# The same addresses fetched four at a time by curl's parallel mode, each on
# a connection of its own (without --parallel-immediate curl waits to reuse
# connections and is no faster than one at a time); MP3s into files.
curl_parallel_ms() {
    local args=() n=0
    while read -r target; do
        n=$((n + 1))
        case $target in
        *.mp3) args+=(-o "$work/curl/$n.mp3" "http://$sim_host$target") ;;
        *) args+=(-o /dev/null "http://$sim_host$target") ;;
        esac
    done <"$work/targets"
    local start
    start=$(now_ns)
    curl -sS --no-progress-meter --fail -Z --parallel-immediate --parallel-max 4 -H 'Connection: close' "${args[@]}"
    ms_since "$start"
}

# vokari-cli's pages and songs several at once, against curl's parallel mode
# over the same addresses, at 20 ms latency.
cli_parallel() {
    echo "== vokari-cli at once (the build on 127.0.0.1:$cli_port) at 20 ms latency, median of $runs, against curl -Z --parallel-max 4 over the same addresses"
    start_sim 20 "$cli_port"
    local jobs i start l c
    for jobs in 1 4; do
        local list_ms=()
        for i in $(seq $runs); do
            : >"$work/requests.log"
            start=$(now_ns)
            "$cli_exe" list $query_member --jobs $jobs >"$work/list-$jobs.tsv"
            list_ms+=("$(ms_since "$start")")
            [ "$i" = 1 ] && logged_targets >"$work/targets"
        done
        eval "list_ms_$jobs=$(median "${list_ms[@]}")"
    done
    cmp -s "$work/list-1.tsv" "$work/list-4.tsv" && same=identical || same=DIFFERENT
    local curl_ms=()
    mkdir -p "$work/curl"
    for _ in $(seq $runs); do curl_ms+=("$(curl_parallel_ms)"); done
    c=$(median "${curl_ms[@]}")
    printf 'list %s (%d requests, output of --jobs 4 and 1 %s): --jobs 1 %.1f ms   --jobs 4 %.1f ms   curl -Z %.1f ms   ratios: jobs 4 / curl -Z %s, jobs 4 / jobs 1 %s\n' \
        $query_member "$(wc -l <"$work/targets")" "$same" "$list_ms_1" "$list_ms_4" "$c" \
        "$(calc "$list_ms_4 / $c" 3)" "$(calc "$list_ms_4 / $list_ms_1" 3)"
    local save_ms=()
    for i in $(seq $runs); do
        rm -rf "$work/cli" && mkdir -p "$work/cli"
        : >"$work/requests.log"
        start=$(now_ns)
        "$cli_exe" save $cli_member --dir "$work/cli" --jobs 4 2>/dev/null
        save_ms+=("$(ms_since "$start")")
        [ "$i" = 1 ] && logged_targets >"$work/targets"
    done
    l=$(median "${save_ms[@]}")
    curl_ms=()
    for _ in $(seq $runs); do
        rm -rf "$work/curl" && mkdir -p "$work/curl"
        curl_ms+=("$(curl_parallel_ms)")
    done
    c=$(median "${curl_ms[@]}")
    printf 'save %s (%d requests): --jobs 4 %.1f ms   curl -Z %.1f ms   ratio %s\n' \
        $cli_member "$(wc -l <"$work/targets")" "$l" "$c" "$(calc "$l / $c" 3)"
    rm -rf "$work/cli" "$work/curl"
    stop_sim
    echo
}

# Runs a command and prints its peak resident memory in kB, from the
# kernel's own account of the finished child.
peak_kb() { python3 -c 'import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"; }

# vokari-cli save with --tag against the same save without, at 20 ms
# latency: the time of 100 songs, and the peak memory of 1,000 tagged songs
# against 100 (it must not follow the count).
cli_tags() {
    echo "== vokari-cli save --tag (the build on 127.0.0.1:$cli_port) at 20 ms latency, --jobs 4, median of $runs, against the same save without tags"
    start_sim 20 "$cli_port"
    local tag i start
    for tag in no yes; do
        local save_ms=()
        for i in $(seq $runs); do
            rm -rf "$work/cli" && mkdir -p "$work/cli"
            start=$(now_ns)
            if [ "$tag" = yes ]; then
                "$cli_exe" save $cli_member --dir "$work/cli" --jobs 4 --tag 2>/dev/null
            else
                "$cli_exe" save $cli_member --dir "$work/cli" --jobs 4 2>/dev/null
            fi
            save_ms+=("$(ms_since "$start")")
        done
        eval "tag_ms_$tag=$(median "${save_ms[@]}")"
    done
    printf 'save %s (%s songs): without tags %.1f ms   --tag %.1f ms   ratio --tag / without %s\n' \
        $cli_member "$((cli_member - 2000000))" "$tag_ms_no" "$tag_ms_yes" "$(calc "$tag_ms_yes / $tag_ms_no" 3)"
    rm -rf "$work/cli" && mkdir -p "$work/cli"
    local peak_100 peak_1000
    peak_100=$(peak_kb "$cli_exe" save $cli_member --dir "$work/cli" --jobs 4 --tag)
    rm -rf "$work/cli" && mkdir -p "$work/cli"
    peak_1000=$(peak_kb "$cli_exe" save $query_member --dir "$work/cli" --jobs 4 --tag)
    printf 'peak memory of save --tag: %s (100 songs) %s kB   %s (1000 songs) %s kB   ratio 1000 / 100 %s\n' \
        $cli_member "$peak_100" $query_member "$peak_1000" "$(calc "$peak_1000 / $peak_100" 3)"
    rm -rf "$work/cli"
    stop_sim
    echo
}

# The window's rows: heap per row at three sizes, and at 100,000 rows the
# time from a header click or a find keystroke to the grid painted.
window_grid() {
    echo "== grid: heap per row against the table of widget items it replaced; at 100,000 rows, header click and find keystroke to the grid painted"
    for rows in 1000 20000 100000; do
        out=$("$window_bench" grid $rows 2>/dev/null)
        printf '%6d rows: %s bytes a row (table of items: %s, ratio %s)' "$rows" "$(field grid_bytes_per_row "$out")" \
            "$(field table_widget_bytes_per_row "$out")" \
            "$(calc "$(field grid_bytes_per_row "$out") / $(field table_widget_bytes_per_row "$out")" 3)"
        if [ "$rows" = 100000 ]; then
            printf '   sort by listens %s ms, by name %s ms, reversed %s ms; find 1st key %s ms, 2nd %s ms (%s rows found)' \
                "$(field sort_by_listens_ms "$out")" "$(field sort_by_name_ms "$out")" "$(field sort_by_name_again_ms "$out")" \
                "$(field find_first_key_ms "$out")" "$(field find_second_key_ms "$out")" "$(field found "$out")"
        fi
        echo
    done
    echo
}

# Three saves under way in the downloads window, their MP3s sent slowly so
# that they outlast the query, while a query of 1,000 works at 20 ms fills
# the grid: the longest time the window's event loop took no turn.
window_saves_gap() {
    echo "== responsiveness: longest event-loop gap while three saves run and a query of member $query_member fills the grid (20 ms latency, MP3s at $gap_kbps KB/s; $runs runs)"
    start_sim 20 0 --slow-kbps $gap_kbps --fault "/userdata/userwork/=slow"
    for _ in $(seq $runs); do
        rm -rf "$work/gap" && mkdir -p "$work/gap"
        out=$("$window_bench" saves-and-query "$sim_host" $cli_small_member $query_member "$work/gap" 2>/dev/null) || true
        printf 'longest gap %6s ms, ending %8s ms after the saves began; query %s ms, %s rows; saves running at the query: %s, ended %s ms after it: %s\n' \
            "$(field max_gap_ms "$out")" "$(field max_gap_ends_ms "$out")" "$(field query_ms "$out")" "$(field rows "$out")" \
            "$(field saves_running_at_query "$out")" "$(field saves_end_after_query_ms "$out")" "$(field saves_message "$out")"
    done
    rm -rf "$work/gap"
    stop_sim
    echo
}

# VOKARI_BENCH_ONLY=cli-parallel, cli-tags, grid or saves-gap runs that
# section alone.
case "${VOKARI_BENCH_ONLY:-}" in
cli-parallel) cli_parallel; exit 0 ;;
cli-tags) cli_tags; exit 0 ;;
grid) window_grid; exit 0 ;;
saves-gap) window_saves_gap; exit 0 ;;
esac

echo "== text (1 MB song-list page; best of 15 each)"
"$build/bench/text_bench"
echo

# One curl for all the addresses, one after the other, each on a connection
# of its own as the program makes them: the network floor without a process
# start per address.
curl_sequence_ms() {
    local args=()
    while read -r target; do args+=(-o /dev/null "http://$sim_host$target"); done <"$work/targets"
    local start
    start=$(now_ns)
    curl -sS --fail -H 'Connection: close' "${args[@]}"
    ms_since "$start"
}

query_at_latency() {
    local latency=$1 query_ms=() curl_ms=() out
    start_sim "$latency"
    for i in $(seq $runs); do
        out=$("$window_bench" query "$sim_host" $query_member 2>/dev/null)
        query_ms+=("$(field query_ms "$out")")
        if [ "$i" = 1 ]; then logged_targets >"$work/targets"; rows=$(field rows "$out"); fi
    done
    for _ in $(seq $runs); do curl_ms+=("$(curl_sequence_ms)"); done
    stop_sim
    local q c floor
    q=$(median "${query_ms[@]}")
    c=$(median "${curl_ms[@]}")
    floor=$(calc "$c + $query_waits_ms" 1)
    printf '%-8s %6d rows %4d requests   query %8.1f ms   curl %7.1f ms + waits %d ms = floor %8.1f ms   ratio %s\n' \
        "${latency} ms" "$rows" "$(wc -l <"$work/targets")" "$q" "$c" $query_waits_ms "$floor" "$(calc "$q / $floor" 3)"
}

echo "== query: member $query_member, click to final caption (median of $runs) against curl"
query_at_latency 0
query_at_latency 20
echo

echo "== responsiveness: longest gap between two event-loop turns (0 ms timer; $runs runs each)"
start_sim 200
for _ in $(seq $runs); do
    out=$("$window_bench" query "$sim_host" $query_member --probe 2>/dev/null)
    printf 'query at 200 ms latency: longest gap %6s ms, ending %8s ms after the click; %s turns, %s rows, %s ms\n' \
        "$(field max_gap_ms "$out")" "$(field max_gap_ends_ms "$out")" "$(field turns "$out")" "$(field rows "$out")" \
        "$(field query_ms "$out")"
done
stop_sim
start_sim 0
mkdir -p "$work/probe"
for _ in $(seq $runs); do
    out=$("$window_bench" save "$sim_host" $save_member "$work/probe" --probe 2>/dev/null)
    printf 'save of %s bytes: longest gap %6s ms, ending %6s ms after the click; confirmed at %s ms, saved %s ms later; %s turns\n' \
        "$(field file_bytes "$out")" "$(field max_gap_ms "$out")" "$(field max_gap_ends_ms "$out")" \
        "$(field confirmed_after_click_ms "$out")" "$(field save_ms "$out")" "$(field turns "$out")"
done
stop_sim
echo

window_saves_gap

echo "== save: member $save_member's MP3, confirmed dialog to message (median of $save_runs) against curl -o, and curl -o then sync of the file"
start_sim 0
save_ms=()
curl_ms=()
curl_sync_ms=()
for i in $(seq $save_runs); do
    rm -rf "$work/save" && mkdir -p "$work/save"
    out=$("$window_bench" save "$sim_host" $save_member "$work/save" 2>/dev/null)
    save_ms+=("$(field save_ms "$out")")
    if [ "$i" = 1 ]; then
        first_save=$out
        mp3_target=$(logged_targets | grep -E '\.mp3$' | tail -n1)
    fi
done
bytes=$(field file_bytes "$first_save")
for _ in $(seq $save_runs); do
    rm -f "$work/curl.mp3"
    start=$(now_ns)
    curl -sS --fail -o "$work/curl.mp3" "http://$sim_host$mp3_target"
    curl_ms+=("$(ms_since "$start")")
    rm -f "$work/curl.mp3"
    start=$(now_ns)
    curl -sS --fail -o "$work/curl.mp3" "http://$sim_host$mp3_target"
    sync "$work/curl.mp3"
    curl_sync_ms+=("$(ms_since "$start")")
done
cmp -s "$work/curl.mp3" "$work/save/bench.mp3" && same=identical || same=DIFFERENT
s=$(median "${save_ms[@]}")
c=$(median "${curl_ms[@]}")
cs=$(median "${curl_sync_ms[@]}")
printf '%s bytes (%s): save %.1f ms = %s MB/s   curl -o %.1f ms = %s MB/s   curl -o + sync %.1f ms = %s MB/s\n' \
    "$bytes" "$same" "$s" "$(calc "$bytes / 1000 / $s" 1)" "$c" "$(calc "$bytes / 1000 / $c" 1)" \
    "$cs" "$(calc "$bytes / 1000 / $cs" 1)"
printf '        throughput ratio against curl -o %s, against curl -o + sync %s   (save runs: %s)\n' \
    "$(calc "$c / $s" 3)" "$(calc "$cs / $s" 3)" "${save_ms[*]}"
stop_sim
# Peak memory of the save's whole process, before the click and at the
# message, for a 50 MB and a 500 MB file: the growth must not follow the size.
start_sim 0
for member in $save_member $huge_member; do
    rm -rf "$work/save" && mkdir -p "$work/save"
    out=$("$window_bench" save "$sim_host" "$member" "$work/save" 2>/dev/null)
    hwm_before=$(field hwm_before_kb "$out")
    hwm_after=$(field hwm_after_kb "$out")
    printf 'memory, %s bytes: VmHWM before %s kB, after %s kB: growth %s MB (%s of the file)   %s\n' \
        "$(field file_bytes "$out")" "$hwm_before" "$hwm_after" "$(calc "($hwm_after - $hwm_before) / 1024" 1)" \
        "$(calc "($hwm_after - $hwm_before) * 1024 / $(field file_bytes "$out")" 4)" "$(field message "$out")"
done
rm -rf "$work/save"
stop_sim
echo

echo "== play: member $save_member's 50 MB MP3 at 20 ms latency, double-click to first sound (median of $runs) against curl fetching the whole file"
audio=$work/audio
mkdir -p "$audio"
if PULSE_SERVER=$("$root/tests/app/null_sink.sh" start "$audio" 2>/dev/null); then
    export PULSE_SERVER
    start_sim 20
    play_ms=()
    whole_ms=()
    for _ in $(seq $runs); do
        out=$("$window_bench" play "$sim_host" $save_member 2>/dev/null)
        play_ms+=("$(field first_sound_ms "$out")")
        arrived=$(field arrived_bytes "$out")
        start=$(now_ns)
        curl -sS --fail -o /dev/null "http://$sim_host$mp3_target"
        whole_ms+=("$(ms_since "$start")")
    done
    stop_sim
    printf 'first sound %.1f ms (%s of %s bytes had arrived)   curl for the whole file %.1f ms   ratio %s   (runs: %s)\n' \
        "$(median "${play_ms[@]}")" "$arrived" "$bytes" "$(median "${whole_ms[@]}")" \
        "$(calc "$(median "${play_ms[@]}") / $(median "${whole_ms[@]}")" 3)" "${play_ms[*]}"
    # On loopback the whole file is there within moments; at 4 MiB a second
    # the first sound must come long before the last byte does.
    start_sim 20 0 --slow-kbps 4096 --fault "/userdata/userwork/=slow"
    out=$("$window_bench" play "$sim_host" $save_member 2>/dev/null)
    stop_sim
    printf 'at 4 MiB/s: first sound %.1f ms, when %s of %s bytes had arrived (the whole file takes %.1f s at that rate)\n' \
        "$(field first_sound_ms "$out")" "$(field arrived_bytes "$out")" "$bytes" "$(calc "$bytes / 4194304" 1)"
    "$root/tests/app/null_sink.sh" stop "$audio"
    unset PULSE_SERVER
else
    echo "no audio server could be started; first sound not measured"
fi
echo

echo "== vokari-cli (the build on 127.0.0.1:$cli_port) at 20 ms latency, median of $runs, against curl fetching the same addresses one after the other"
start_sim 20 "$cli_port"
list_ms=()
for i in $(seq $runs); do
    : >"$work/requests.log"
    start=$(now_ns)
    "$cli_exe" list $query_member >"$work/list.tsv"
    list_ms+=("$(ms_since "$start")")
    [ "$i" = 1 ] && logged_targets >"$work/targets"
done
curl_ms=()
for _ in $(seq $runs); do curl_ms+=("$(curl_sequence_ms)"); done
l=$(median "${list_ms[@]}")
c=$(median "${curl_ms[@]}")
printf 'list %s: %d lines, %d requests   vokari-cli %.1f ms   curl %.1f ms   ratio %s\n' \
    $query_member "$(wc -l <"$work/list.tsv")" "$(wc -l <"$work/targets")" "$l" "$c" "$(calc "$l / $c" 3)"
for jobs in 1 4; do
    save_ms=()
    for i in $(seq $runs); do
        rm -rf "$work/cli" && mkdir -p "$work/cli"
        : >"$work/requests.log"
        start=$(now_ns)
        "$cli_exe" save $cli_member --dir "$work/cli" --jobs $jobs 2>/dev/null
        save_ms+=("$(ms_since "$start")")
        if [ "$jobs" = 1 ] && [ "$i" = 1 ]; then logged_targets >"$work/all_targets"; fi
    done
    eval "save_ms_$jobs=$(median "${save_ms[@]}")"
done
# The curl baseline: the same profile, song-list pages, song pages and MP3s.
cp "$work/all_targets" "$work/targets"
curl_ms=()
for _ in $(seq $runs); do
    rm -rf "$work/curl" && mkdir -p "$work/curl"
    curl_ms+=("$(curl_sequence_ms)")
done
c=$(median "${curl_ms[@]}")
printf 'save %s (%d requests): --jobs 1 %.1f ms   --jobs 4 %.1f ms   curl %.1f ms   ratios: jobs 1 / curl %s, jobs 4 / jobs 1 %s\n' \
    $cli_member "$(wc -l <"$work/targets")" "$save_ms_1" "$save_ms_4" "$c" "$(calc "$save_ms_1 / $c" 3)" "$(calc "$save_ms_4 / $save_ms_1" 3)"
for member in $cli_small_member $cli_member; do
    rm -rf "$work/cli" && mkdir -p "$work/cli"
    printf 'peak memory of save %s (%s songs, --jobs 4): %s kB\n' "$member" "$((member - 2000000))" \
        "$(peak_kb "$cli_exe" save "$member" --dir "$work/cli" --jobs 4)"
done
rm -rf "$work/cli" "$work/curl"
stop_sim
echo

cli_parallel
cli_tags

window_grid

echo "== resume: a 50 MB save killed (SIGKILL) half-way, then run again: what the second run fetched against the file's size"
start_sim 0 "$cli_port" --slow-kbps 20480 --fault "/userdata/userwork/=slow"
rm -rf "$work/resume" && mkdir -p "$work/resume"
"$cli_exe" save $save_member --dir "$work/resume" 2>/dev/null &
cli_pid=$!
while kill -0 $cli_pid 2>/dev/null; do
    [ -n "$(find "$work/resume" -name '.vokari-*.part' -size +25M 2>/dev/null)" ] && break
    sleep 0.02
done
kill -KILL $cli_pid 2>/dev/null
wait $cli_pid 2>/dev/null || true
killed_at=$(stat -c %s "$work/resume"/.vokari-*.part 2>/dev/null | head -n1)
: >"$work/requests.log"
"$cli_exe" save $save_member --dir "$work/resume" 2>/dev/null
file_bytes=$(stat -c %s "$work/resume"/*.mp3)
from=$(grep -o 'Range: bytes=[0-9]*' "$work/requests.log" | head -n1 | grep -o '[0-9]*$' || true)
fetched=$((file_bytes - ${from:-0}))
printf 'killed with %s bytes on disk; the second run asked from byte %s: fetched %s of %s bytes   ratio %s\n' \
    "${killed_at:-0}" "${from:-0}" "$fetched" "$file_bytes" "$(calc "$fetched / $file_bytes" 3)"
rm -rf "$work/resume"
stop_sim
echo

echo "== start-up: process start to its window mapped under Xvfb (median of 5) against xmessage"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
# The time from starting a program to the first window it maps, seen as a
# MapNotify on the root window by an xev that listens before the start: an
# event, not a poll, so the baseline carries only the cost of the program.
time_until_mapped() {
    local start pid line
    coproc XEV { exec stdbuf -oL xev -root -event substructure 2>/dev/null; }
    sleep 0.3  # xev has opened its display and chosen the root's events
    start=$(now_ns)
    "$@" >/dev/null 2>&1 &
    pid=$!
    while read -r line <&"${XEV[0]}"; do
        [[ $line == MapNotify* ]] && break
    done
    ms_since "$start"
    kill "$pid" "$XEV_PID" 2>/dev/null
    wait "$pid" "$XEV_PID" 2>/dev/null || true
}
tool_ms=()
base_ms=()
for _ in $(seq 5); do
    tool_ms+=("$(QT_QPA_PLATFORM=xcb time_until_mapped "$tool_exe")")
    base_ms+=("$(time_until_mapped xmessage baseline)")
done
printf 'vokari-tool %.1f ms   xmessage %.1f ms   ratio %s   (vokari-tool runs: %s; xmessage runs: %s)\n' \
    "$(median "${tool_ms[@]}")" "$(median "${base_ms[@]}")" \
    "$(calc "$(median "${tool_ms[@]}") / $(median "${base_ms[@]}")" 2)" "${tool_ms[*]}" "${base_ms[*]}"
