#!/usr/bin/env bash
# Builds the Linux library, korvane-replay and korvane-ticks, then replays the sample Java
# expert over the sample ticks in examples/ through the library, printing the
# summary and drawing the chart. Extra arguments go to korvane-replay (e.g.
# --json). KORVANE_SAMPLE_TARGET, _JAR and _CLASS name another expert.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${KORVANE_SAMPLE_TARGET:-korvane_java_samples}
jar_name=${KORVANE_SAMPLE_JAR:-korvane-samples.jar}
class=${KORVANE_SAMPLE_CLASS:-korvane/samples/MovingAverageCross}
chart=${KORVANE_SAMPLE_CHART:-build/replay-sample.svg}

mkdir -p build
build_log=build/replay-sample-build.log
echo "replay-sample: building the library, korvane-replay, korvane-ticks, korvane.jar and $jar_name" \
  "(a minute or two the first time; the build's output goes to $build_log)" >&2
{
  cmake --preset linux
  cmake --build --preset linux -j "$(nproc)" --target korvane korvane-replay korvane-ticks korvane_java_api "$target"
} > "$build_log" 2>&1 || { tail -n 40 "$build_log"; echo "replay-sample: the build failed, see $build_log" >&2; exit 1; }

jar=$(find build -name "$jar_name" -print -quit)
if [ -z "$jar" ]; then
  echo "replay-sample: no $jar_name under build/" >&2
  exit 1
fi

echo "replay-sample: replaying $class over examples/eurusd-ticks.csv through the library" >&2
# korvane.jar, the experts' API the sample implements, goes on the class path by itself.
build/tools/replay/korvane-replay --classpath "$jar" \
  --int FastPeriod=5 --int SlowPeriod=20 --double Lots=0.1 --string Symbol=EURUSD --bool Active=true \
  --timeframe M1 --chart "$chart" \
  "$class" examples/eurusd-ticks.csv "$@"
echo "chart: $chart"
