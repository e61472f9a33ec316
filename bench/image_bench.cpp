// The image store's work on large pictures: the heat map of two 8192 × 8192
// images, with the process's peak resident memory against the three images
// it holds (run it first: the peak is the process's), and the decode of a
// 20-megapixel JPEG through the packaged decoder into the store's BGRA.
// QUIBRA_BENCH_JPEG names a file to keep the JPEG in, so that
// bench/images.sh can time djpeg on the same file.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ui/compare_view/image_store.h"

namespace quibra::ui {
namespace {

double resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024;
}

// Smooth colour ramps with noise, the left and right alike but for one
// pixel in a hundred.
std::vector<uint8_t> picture(int w, int h, int channels, bool changed) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(channels));
  std::mt19937 rng(17);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
      const uint32_t noise = rng();
      p[0] = uint8_t((x * 255 / w + (noise & 15)) & 255);
      p[1] = uint8_t((y * 255 / h + ((noise >> 4) & 15)) & 255);
      p[2] = uint8_t(((x + y) / 8 + ((noise >> 8) & 7)) & 255);
      if (channels == 4) p[3] = 255;
      if (changed && (noise >> 16) % 100 == 0) p[1] ^= 0x40;
    }
  return px;
}

void BM_HeatMap8192(benchmark::State& state) {
  constexpr int kSide = 8192;
  const double before = resident_mib();
  const auto left = toolkit::Image::create(kSide, kSide, picture(kSide, kSide, 4, false));
  const auto right = toolkit::Image::create(kSide, kSide, picture(kSide, kSide, 4, true));
  const double image_mib = double(kSide) * kSide * 4 / (1024 * 1024);
  size_t marked = 0;
  for (auto _ : state) {
    auto map = image_store::heat_map(*left, *right);
    benchmark::DoNotOptimize(map);
    marked = 0;
    for (size_t i = 3; i < map->bgra.size(); i += 4 * 4099) marked += map->bgra[i] != 0;
  }
  state.counters["rss_before_mib"] = before;
  state.counters["peak_rss_mib"] = peak_mib();
  state.counters["three_images_mib"] = 3 * image_mib;
  // The goal: the peak within the three images plus a tenth.
  state.counters["peak_over_images"] = peak_mib() / (3 * image_mib);
  state.counters["sampled_marks"] = double(marked);
}
BENCHMARK(BM_HeatMap8192)->Unit(benchmark::kMillisecond)->Iterations(5);

void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// 5472 × 3648 (19.96 megapixels), quality 90.
void BM_DecodeJpeg20Megapixels(benchmark::State& state) {
  constexpr int kWidth = 5472, kHeight = 3648;
  std::string jpeg;
  const std::vector<uint8_t> rgb = picture(kWidth, kHeight, 3, false);
  stbi_write_jpg_to_func(append, &jpeg, kWidth, kHeight, 3, rgb.data(), 90);
  if (const char* keep = std::getenv("QUIBRA_BENCH_JPEG")) std::ofstream(keep, std::ios::binary) << jpeg;
  for (auto _ : state) {
    auto out = image_store::decode(jpeg, core::vanguard::ImageFormat::Jpeg, uint64_t{1} << 30);
    if (!out) return state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["file_mib"] = double(jpeg.size()) / (1024 * 1024);
}
BENCHMARK(BM_DecodeJpeg20Megapixels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
