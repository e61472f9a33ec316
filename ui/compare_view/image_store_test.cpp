/*
 * Checks decoding, heat maps and the store against pictures built in memory. The decode and heat
 * map tests call the functions directly and compare single pixels in BGRA order. The store tests
 * run real background tasks on a two-thread pool, and results become visible only once settle has
 * let the tasks finish and their completions run. Each test gets its own store, redraw count and
 * list of released texture ids from the fixture.
 */
#include "ui/compare_view/image_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/pool.h"
#include "toolkit/test_platform.h"
#include "ui/compare_view/image_fixtures.h"

namespace quibra::ui::image_store {
namespace {

using core::content::ContentBytes;
using core::content::ContentSnapshot;
using core::content::FileContentReadonly;
using image_fixtures::Picture;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Rows are packed from the top with no padding. The position is not checked, so it must lie inside
// the image.
std::array<uint8_t, 4> bgra_at(const toolkit::Image& image, int x, int y) {
  const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
  return {image.bgra[i], image.bgra[i + 1], image.bgra[i + 2], image.bgra[i + 3]};
}
// Fixture pictures state their colours as RGBA; this gives the order decode returns.
std::array<uint8_t, 4> as_bgra(std::array<uint8_t, 4> rgba) { return {rgba[2], rgba[1], rgba[0], rgba[3]}; }

TEST(ImageDecode, EveryFormatDecodesToItsSizeInBlueGreenRedAlphaOrder) {
  const Picture p = Picture::pattern(9, 5);
  struct Case {
    ImageFormat format;
    int tolerance;  // JPEG is lossy
  };
  for (const Case c : {Case{ImageFormat::Png, 0}, Case{ImageFormat::Gif, 0}, Case{ImageFormat::WebP, 0},
                       Case{ImageFormat::Bmp, 0}, Case{ImageFormat::Tiff, 0}}) {
    SCOPED_TRACE(int(c.format));
    auto decoded = decode(image_fixtures::encode(p, c.format), c.format, kGiB);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_FALSE(decoded->downscaled);
    ASSERT_EQ(decoded->image->width, 9);
    ASSERT_EQ(decoded->image->height, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(bgra_at(*decoded->image, x, y), as_bgra(p.at(x, y))) << x << "," << y;
  }
  // JPEG: a solid red survives its compression closely enough to tell the channels apart.
  auto jpeg = decode(image_fixtures::encode(Picture::solid(16, 16, {230, 20, 20, 255}), ImageFormat::Jpeg),
                     ImageFormat::Jpeg, kGiB);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const auto px = bgra_at(*jpeg->image, 8, 8);
  // Byte 0 is blue, 20 in the source, and byte 2 is red, 230. The bounds leave room for JPEG's
  // loss, yet swapped channels would put about 230 in byte 0 and fail.
  EXPECT_LT(px[0], 40);
  EXPECT_GT(px[2], 200);
  EXPECT_EQ(px[3], 255);
}

TEST(ImageDecode, BrokenOrMislabelledFilesFailWithATextAndNeverAbort) {
  const Picture p = Picture::pattern(20, 20);
  const std::string png = image_fixtures::encode(p, ImageFormat::Png);
  const std::string webp = image_fixtures::encode(p, ImageFormat::WebP);
  const std::string tiff = image_fixtures::encode(p, ImageFormat::Tiff);
  // `told` is the format passed to decode, which can differ from what the bytes really are.
  struct Case {
    std::string name;
    std::string bytes;
    ImageFormat told;
    std::string error;  // empty: any text will do
  };
  const Case cases[] = {
      {"truncated PNG", png.substr(0, png.size() / 2), ImageFormat::Png, ""},
      {"PNG told JPEG", png, ImageFormat::Jpeg, "not a readable JPEG image"},
      {"no header", "plain text", ImageFormat::Png, "not a readable PNG image"},
      {"truncated WebP", webp.substr(0, 40), ImageFormat::WebP, ""},
      {"TIFF without its strips", tiff.substr(0, tiff.size() - 200), ImageFormat::Tiff, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.bytes, c.told, kGiB);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
    // The exact text is compared only where decode words it itself; the other cases just need some
    // text.
    if (!c.error.empty()) EXPECT_EQ(decoded.error(), c.error);
  }
}

// Tests both sides of each limit. 16384 by 16384 needs exactly the budget and passes, while one
// more column adds 65,536 bytes and is refused. With 4,000,000 bytes, 1000 by 1000 just fits and
// 1000 by 1001 needs 4,004,000.
TEST(ImageDecode, TheSizeCapRefusesLongSidesAndPicturesPastTheBudget) {
  struct Case {
    uint64_t w, h, budget;
    bool refused;
  };
  const Case cases[] = {
      {65535, 1, kGiB, false},     {65536, 1, kGiB, true},       {1, 65536, kGiB, true},
      {16384, 16384, kGiB, false},  // exactly 1 GiB
      {16385, 16384, kGiB, true},  {1000, 1000, 4'000'000, false}, {1000, 1001, 4'000'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.budget);
    EXPECT_EQ(size_refusal(c.w, c.h, c.budget).has_value(), c.refused);
  }
  EXPECT_EQ(size_refusal(100000, 100000, kGiB), "image of 100000\u00d7100000 pixels is too large to decode");
  // A quarter of 64 GiB would be 16 GiB, so the 1 GiB cap decides; a quarter of 2 GiB is 512 MiB,
  // so the memory does.
  EXPECT_EQ(decode_budget(64 * kGiB), kGiB);
  EXPECT_EQ(decode_budget(2 * kGiB), kGiB / 2);
  EXPECT_GT(process_memory_limit(), 0u);
}

TEST(ImageDecode, AHeaderClaimingTenBillionPixelsFailsBeforeAnyPixelMemory) {
  const std::string hostile = image_fixtures::png_claiming(100000, 100000);
  std::expected<DecodedPixels, std::string> decoded;
  // At four bytes each the claimed pixels would take 40 GB. A peak that grows by less than 64 MiB
  // shows that the refusal came before any such buffer.
  EXPECT_TRUE(image_fixtures::peak_grows_less_than(64u << 20, [&] { decoded = decode(hostile, ImageFormat::Png, kGiB); }));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "image of 100000\u00d7100000 pixels is too large to decode");
  // Within the sides but past the budget, in a format decoded elsewhere.
  auto webp = image_fixtures::encode(Picture::solid(4, 4, {1, 2, 3, 255}), ImageFormat::WebP);
  // Needs 4 * 4 * 4 = 64 bytes, one more than the budget.
  EXPECT_EQ(decode(webp, ImageFormat::WebP, 63).error(), "image of 4\u00d74 pixels is too large to decode");
}

// The scale is 8192 over the longer side: 50 * 0.8192 is 40.96 and rounds to 41, and 40 * 8192 /
// 9000 is 36.4 and rounds to 36. The third picture lies exactly on the limit and must stay
// unscaled and unflagged.
TEST(ImageDecode, PicturesPastTheTextureLimitAreScaledDownWithTheirAspectAndFlagged) {
  struct Case {
    int w, h, scaled_w, scaled_h;
  };
  for (const Case c : {Case{10000, 50, 8192, 41}, Case{40, 9000, 36, 8192}, Case{8192, 3, 8192, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const std::string bmp = image_fixtures::encode(Picture::solid(c.w, c.h, {10, 120, 240, 255}), ImageFormat::Bmp);
    auto decoded = decode(bmp, ImageFormat::Bmp, kGiB);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->image->width, c.scaled_w);
    EXPECT_EQ(decoded->image->height, c.scaled_h);
    EXPECT_EQ(decoded->downscaled, c.w > 8192 || c.h > 8192);
    // In a solid picture every weighted average is the colour itself, so the filter must return it
    // exactly. Red and blue have changed places from the {10, 120, 240} above.
    EXPECT_EQ(bgra_at(*decoded->image, c.scaled_w / 2, c.scaled_h / 2), (std::array<uint8_t, 4>{240, 120, 10, 255}));
  }
}

// The result is not const, so a test can alter single bytes afterwards. A size of 0 by 0 gives an
// empty buffer.
std::shared_ptr<toolkit::Image> image_of(int w, int h, std::array<uint8_t, 4> bgra) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), bgra.begin(), bgra.end());
  return toolkit::Image::create(w, h, std::move(px));
}

// The mark is written out here, so changing kHeatMark alone fails these tests. A pixel that is not
// marked must be fully transparent; any other value is reported as a failure and counts as
// unmarked.
bool marked(const toolkit::Image& heat, int x, int y) {
  const auto px = bgra_at(heat, x, y);
  if (px == std::array<uint8_t, 4>{0xc0, 0x20, 0xff, 0xb0}) return true;
  EXPECT_EQ(px, (std::array<uint8_t, 4>{0, 0, 0, 0})) << x << "," << y;
  return false;
}

TEST(HeatMap, MarksEveryPixelThatDiffersInAnyByteOrLiesOutsideEitherImage) {
  const auto a = image_of(100, 50, {10, 20, 30, 255});
  // Identical images: nothing marked.
  auto same = heat_map(*a, *image_of(100, 50, {10, 20, 30, 255}));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_FALSE(marked(*same, x, y));

  // Taller right image: the rows the left lacks are marked, the rest not.
  auto taller = heat_map(*a, *image_of(100, 60, {10, 20, 30, 255}));
  ASSERT_EQ(taller->width, 100);
  ASSERT_EQ(taller->height, 60);
  // The left image has rows 0 to 49, so marking must begin exactly at row 50.
  for (int y = 0; y < 60; ++y) EXPECT_EQ(marked(*taller, 37, y), y >= 50) << y;

  // Wider left image, one pixel differing in alpha alone.
  auto wide = image_of(120, 40, {10, 20, 30, 255});
  auto right = image_of(100, 50, {10, 20, 30, 255});
  // Byte 3 of the pixel at column 7, row 3 is its alpha; 254 against 255 is the smallest possible
  // difference.
  right->bgra[(size_t(3) * 100 + 7) * 4 + 3] = 254;
  auto heat = heat_map(*wide, *right);
  ASSERT_EQ(heat->width, 120);
  ASSERT_EQ(heat->height, 50);
  EXPECT_TRUE(marked(*heat, 7, 3));
  EXPECT_FALSE(marked(*heat, 8, 3));
  // Column 100 is the first one past the right image, whose columns end at 99.
  EXPECT_TRUE(marked(*heat, 100, 0));  // beyond the right image
  EXPECT_TRUE(marked(*heat, 5, 45));   // beyond the left image

  // No pixels at all still gives one marked pixel.
  auto none = heat_map(*image_of(0, 0, {}), *image_of(0, 0, {}));
  ASSERT_EQ(none->width, 1);
  ASSERT_EQ(none->height, 1);
  // Both images are empty, so the single pixel lies outside each of them and counts as a
  // difference.
  EXPECT_TRUE(marked(*none, 0, 0));
}

// The revision is set by hand because hex_fallback takes its key from the contents, while the
// image calls take theirs from the ImageKey; tests have to keep the two in step.
ContentSnapshot loaded(std::string bytes, uint64_t revision) {
  auto s = ContentSnapshot::of_loaded(FileContentReadonly::of_bytes(ContentBytes::buffer(std::move(bytes)), std::nullopt));
  s.revision.value = revision;
  return s;
}

// The order of the members matters: the executor refers to the platform and the pool, and the
// context to the executor. Members are destroyed in reverse, so the store goes before everything
// its tasks use.
class ImageStoreTest : public ::testing::Test {
 protected:
  toolkit::TestPlatform platform;
  base::Pool pool{2};
  toolkit::Executor executor{platform, pool};
  int redraws = 0;
  StoreContext context{executor, [this] { ++redraws; }};
  ImageStore store;
  std::vector<toolkit::ImageId> released;

  // The pool goes first: its tasks have to finish before their completions can be run on the
  // platform. One round is enough, as no completion in the store starts another task.
  void settle() {
    pool.wait_idle();
    platform.run_until_idle();
  }
  void retain(std::set<ImageKey> images, std::set<PairKey> pairs, ImageOwner::Kind kind = ImageOwner::Kind::Compare) {
    store.retain(images, pairs, kind, [this](toolkit::ImageId id) { released.push_back(id); });
  }
  // Null for a missing entry as well as for one that is Pending or Failed.
  std::shared_ptr<const toolkit::Image> ready(const ImageKey& key) {
    const DecodedImage* d = store.image(key);
    const Ready* r = d ? std::get_if<Ready>(d) : nullptr;
    return r ? r->image : nullptr;
  }
  // Keys that differ only in side are separate entries, so one file shown on both sides is decoded
  // once for each.
  static ImageKey key(uint8_t side, uint32_t file, uint64_t revision, uint64_t tab = 1) {
    return {ImageOwner::compare(app::TabId{tab}, side), FileId{file}, FileContentRevision{revision}};
  }
  std::string png(std::array<uint8_t, 4> c, int w = 8, int h = 8) {
    return image_fixtures::encode(Picture::solid(w, h, c), ImageFormat::Png);
  }
};

TEST_F(ImageStoreTest, AnImageDecodesOnceInTheBackgroundAndAFailureKeepsItsText) {
  const ImageKey good = key(0, 1, 1), bad = key(1, 2, 1);
  store.ensure(good, loaded(png({1, 2, 3, 255}), 1), ImageFormat::Png, context);
  // Starts with a GIF signature but holds no picture, so the entry must end as Failed with a text.
  store.ensure(bad, loaded("GIF89a broken", 1), ImageFormat::Gif, context);
  // Nothing has run on the platform yet, so no result can have landed, however fast the pool is.
  ASSERT_TRUE(std::holds_alternative<Pending>(*store.image(good)));
  settle();
  ASSERT_TRUE(ready(good));
  const toolkit::ImageId first = ready(good)->id;
  ASSERT_TRUE(std::holds_alternative<Failed>(*store.image(bad)));
  EXPECT_FALSE(std::get<Failed>(*store.image(bad)).error.empty());
  // Each result asks for a redraw, the failed one included.
  EXPECT_GE(redraws, 2);
  // Asking again starts nothing: the same image stays.
  store.ensure(good, loaded(png({1, 2, 3, 255}), 1), ImageFormat::Png, context);
  settle();
  // An unchanged id shows that the second call did not replace the image.
  EXPECT_EQ(ready(good)->id, first);
}

TEST_F(ImageStoreTest, AHeatMapWaitsForBothImagesThenComesOnce) {
  const PairKey pair{app::TabId{1}, FileAlignId{4}};
  const ImageKey left = key(0, 1, 1), right = key(1, 1, 1);
  store.ensure(left, loaded(png({1, 2, 3, 255}), 1), ImageFormat::Png, context);
  store.ensure_heat_map(pair, left, right, context);
  settle();
  // Only the left image exists at this point, and an entry made now would block the later call
  // from starting the task.
  EXPECT_EQ(store.heat_map_count(), 0u) << "recorded while an image was missing";
  // Two rows taller than the left image, so the heat map has to take the larger height, 10.
  store.ensure(right, loaded(png({1, 2, 4, 255}, 8, 10), 1), ImageFormat::Png, context);
  settle();
  store.ensure_heat_map(pair, left, right, context);
  // The task has started, but its result waits for settle.
  EXPECT_FALSE(store.heat_map(pair, left, right));
  settle();
  auto heat = store.heat_map(pair, left, right);
  ASSERT_TRUE(heat);
  EXPECT_EQ(heat->width, 8);
  EXPECT_EQ(heat->height, 10);
  store.ensure_heat_map(pair, left, right, context);
  settle();
  // Compares the pointers, so a map computed again would fail even with equal pixels.
  EXPECT_EQ(store.heat_map(pair, left, right), heat);
}

// Builds a shown pair, a closed pair and an explorer image, then calls retain three times, each
// with a smaller or different set of what is on show.
TEST_F(ImageStoreTest, RetainDropsWhatNoShownPairUsesAndReleasesItsTextures) {
  const PairKey shown{app::TabId{1}, FileAlignId{1}}, closed{app::TabId{1}, FileAlignId{2}};
  const ImageKey a = key(0, 1, 1), b = key(1, 1, 1), c = key(0, 2, 1), d = key(1, 2, 1);
  const ImageKey explorer{ImageOwner::explorer(app::TabId{9}, 3), FileId{7}, FileContentRevision{1}};
  for (const ImageKey& k : {a, b, c, d, explorer}) store.ensure(k, loaded(png({9, 9, 9, 255}), 1), ImageFormat::Png, context);
  settle();
  store.ensure_heat_map(shown, a, b, context);
  store.ensure_heat_map(closed, c, d, context);
  // Adds a fall-back for the closed pair, which must vanish without a released id, as it has no
  // texture.
  store.hex_fallback(closed, {loaded("x", 1), loaded("y", 1)}, context);
  settle();
  // Read before retain, because the entries these ids come from are gone afterwards. Three are
  // expected: two images and their heat map.
  const std::set<uint64_t> closed_ids = {ready(c)->id.value, ready(d)->id.value,
                                         store.heat_map(closed, c, d)->id.value};
  const uint64_t kept_heat = store.heat_map(shown, a, b)->id.value;

  retain({a, b}, {shown});
  std::set<uint64_t> got;
  for (auto id : released) got.insert(id.value);
  EXPECT_EQ(got, closed_ids);
  EXPECT_TRUE(ready(a) && ready(b));
  EXPECT_FALSE(store.image(c));
  EXPECT_EQ(store.heat_map(shown, a, b)->id.value, kept_heat);
  EXPECT_FALSE(store.heat_map(closed, c, d));
  EXPECT_EQ(store.fallback_count(), 0u);
  EXPECT_TRUE(ready(explorer)) << "the compare views' retention took an explorer image";

  // A new revision of a shown file lets the old image and its heat map go.
  released.clear();
  const ImageKey b2 = key(1, 1, 2);
  // The pair is still shown, but its heat map was made from b, which is missing from the set, so
  // the map goes along with b: two releases. That b2 has no entry yet does not matter, since the
  // set only says what to keep.
  retain({a, b2}, {shown});
  EXPECT_EQ(released.size(), 2u);
  EXPECT_EQ(store.heat_map_count(), 0u);

  // The explorer's own retention.
  released.clear();
  // Empty sets drop every explorer image, here one, while the compare image a stays because its
  // owner is of the other kind.
  retain({}, {}, ImageOwner::Kind::Explorer);
  EXPECT_EQ(released.size(), 1u);
  EXPECT_TRUE(ready(a));
}

TEST_F(ImageStoreTest, AFallBackIsComputedOnceAndAResultForARemovedEntryIsDropped) {
  const PairKey pair{app::TabId{1}, FileAlignId{1}};
  const std::array<ContentSnapshot, 2> contents = {loaded("abcdef", 1), loaded("abXdef", 1)};
  // The first call starts the comparison and the second finds its entry still empty, so both give
  // null until settle.
  EXPECT_FALSE(store.hex_fallback(pair, contents, context));
  EXPECT_FALSE(store.hex_fallback(pair, contents, context));
  settle();
  auto rich = store.hex_fallback(pair, contents, context);
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->mode, core::rich::Mode::Hex);

  // Dropped while it decodes: nothing comes back.
  const ImageKey late = key(0, 5, 1);
  store.ensure(late, loaded(png({1, 1, 1, 255}, 300, 300), 1), ImageFormat::Png, context);
  // With nothing on show, this removes the finished fall-back too, which the last check counts.
  retain({}, {});
  settle();
  EXPECT_FALSE(store.image(late));
  EXPECT_EQ(store.fallback_count(), 0u);
}

}  // namespace
}  // namespace quibra::ui::image_store
