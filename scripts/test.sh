#!/usr/bin/env bash
# Installs what is missing, builds the viewer with its tests, and runs the whole suite under a virtual
# X server (Xvfb, 1920x1440x24) with Mesa's software OpenGL.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# Every program the tests and scripts run must come from what install-deps.sh installs.
./scripts/check-test-tools.sh

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=ON
cmake --build build/release -j "$jobs"

# -noreset: otherwise the server resets whenever its last client leaves, and a test starting at that
# moment cannot connect. The screen is tall enough for the whole context menu to open at the pointer.
xvfb-run -a -s "-screen 0 1920x1440x24 -noreset" \
    ctest --test-dir build/release --output-on-failure --timeout 300 -j "$jobs"

# The decoders once more under AddressSanitizer and UndefinedBehaviorSanitizer (leak detection on), with
# the hostile files of every reader among their tests, and a short bounded run of each libFuzzer target.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_FUZZERS=ON \
    -DKESTROVA_SANITIZE=ON -DKESTROVA_BUILD_BENCHMARKS=OFF -DKESTROVA_WERROR=ON
cmake --build build/fuzz -j "$jobs" --target test_imageio fuzz_radiance fuzz_jpeg fuzz_exr fuzz_pfm exr_seeds \
    fuzz_png fuzz_tiff image_seeds \
    fuzz_xmp fuzz_gpano fuzz_exif fuzz_radiance_view fuzz_pnm fuzz_bmp fuzz_live_packet \
    fuzz_jxl fuzz_avif fuzz_heic fuzz_webp library_seeds gain_map_seeds
ASAN_OPTIONS=detect_leaks=1 build/fuzz/bin/test_imageio
# The RADIANCE decoder under the sanitizers on every run-length decoding path and thread count.
for path in scalar sse2 avx2; do
    KESTROVA_RLE_PATH=$path ASAN_OPTIONS=detect_leaks=1 build/fuzz/bin/test_imageio --gtest_filter='Radiance*'
done
for threads in 1 2; do
    KESTROVA_RLE_THREADS=$threads ASAN_OPTIONS=detect_leaks=1 build/fuzz/bin/test_imageio --gtest_filter='Radiance*'
done
ctest --test-dir build/fuzz -L fuzz --output-on-failure

# The threaded code under ThreadSanitizer: the RADIANCE decoder on two threads for every picture of two
# rows or more, the level halving, and the helper thread that shares the texture-level builder's row
# loops (its loops repeated to meet more interleavings). setarch -R: clang 14's ThreadSanitizer cannot
# map its shadow memory under the address randomisation of newer kernels (vm.mmap_rnd_bits above 28).
CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE_THREAD=ON \
    -DKESTROVA_BUILD_BENCHMARKS=OFF -DKESTROVA_WERROR=ON
cmake --build build/tsan -j "$jobs" --target test_imageio test_viewer
tsan_run() {
    TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R "$@"
}
KESTROVA_RLE_THREADS=2 tsan_run build/tsan/bin/test_imageio --gtest_filter='Radiance*:RealFiles.Radiance*:MipLevel*'
tsan_run build/tsan/bin/test_imageio --gtest_filter='ParallelRows*' --gtest_repeat=200 --gtest_brief=1
# The viewer's own threads through the real widget: the image list's decode thread (loads, cancelled loads,
# reloads of watched files), the upload's storage job on the shared context, the sphere statistics worker,
# and the comparison and layout figure jobs.
viewer_threads='NeighbourBudget.*:CancelledLoad.*:Browsing.HoldingAKey*:Browsing.ReloadReleases*'
viewer_threads+=':Watching.RewrittenFileIsReloadedOnceKeepingTheView:Watching.FolderChangeWhileARewritten*'
viewer_threads+=':LightFigures.*:LayoutFigures.PickedCross*:LayoutFigures.FiguresOfAFileGone*'
viewer_threads+=':CompareTest.ErrorFiguresAreComputedInTheBackgroundFromBothFiles'
xvfb-run -a -s "-screen 0 1920x1440x24 -noreset" \
    env TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
    setarch "$(uname -m)" -R build/tsan/bin/test_viewer --gtest_filter="$viewer_threads"

# The portable build: the decoders and their tests cross-compiled for arm64 and run under qemu-user.
# The limit turns a hang (a thread started under qemu) into a failure; the check takes a few minutes.
timeout 1800 ./scripts/check-arm64.sh
