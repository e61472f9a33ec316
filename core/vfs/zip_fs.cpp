/*
 * Serves a Zip archive as a read-only file system, for a file on disk, a member of another archive
 * or a blob in a git revision. The central directory is parsed into a ZipState, which is then
 * given its inflate allowance and stored as a shared, constant reading. A call takes the current
 * reading once and keeps to it, so a reload that swaps in another does not disturb it. Reading a
 * member goes from key to entry to a slice of the archive's bytes, which is then copied or
 * inflated and checked against its size and CRC-32. Reloads refresh the parent first and compute
 * what changed for the watchers.
 */
#include "core/vfs/zip_fs.h"

#include <libdeflate.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <expected>
#include <tuple>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/pool.h"
#include "base/utf8.h"
#include "core/vfs/git_fs.h"
#include "core/vfs/memory_stream.h"
#include "core/vfs/provider_watch.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::vfs::zip {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;

namespace {

// Puts a little-endian value together byte by byte, so `at` needs no alignment: the bytes 34 12
// give 0x1234. There is no bounds check here; callers compare lengths first.
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) { return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16; }
uint64_t u64(std::string_view b, size_t at) { return u32(b, at) | static_cast<uint64_t>(u32(b, at + 4)) << 32; }

std::unexpected<IoError> bad_archive(std::string_view label, std::string_view detail) {
  return base::io_error(IoErrorKind::InvalidData, fmt::format("{}: invalid Zip archive: {}", label, detail));
}

// Names that are pure ASCII are the same in code page 437 and are returned as they are. When ICU
// cannot open the converter or convert, the name still comes out as valid UTF-8, with its bad
// bytes replaced.
std::string cp437(std::string_view raw) {
  bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(raw);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("ibm-437", &err);
  if (U_FAILURE(err)) return base::to_valid_utf8(raw);
  // The code page has one character per byte, so one UTF-16 unit each is enough, and the extra one
  // leaves room for the terminator.
  std::vector<UChar> wide(raw.size() + 1);
  int32_t n = ucnv_toUChars(conv, wide.data(), static_cast<int32_t>(wide.size()), raw.data(),
                            static_cast<int32_t>(raw.size()), &err);
  // Closed before the error is looked at, so that the converter is released on both ways out.
  ucnv_close(conv);
  if (U_FAILURE(err)) return base::to_valid_utf8(raw);
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    char32_t cp = wide[static_cast<size_t>(i)];
    base::append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'\uFFFD' : cp);
  }
  return out;
}

struct Eocd {
  uint64_t entries = 0;
  uint64_t cd_size = 0;
  uint64_t cd_offset = 0;
};

// Searches backwards for the end record, because a comment of up to 65535 bytes may follow its 22
// fixed bytes. The signature nearest the end decides: if its fields turn out to be invalid the
// archive is refused, and no earlier signature is tried.
IoResult<Eocd> find_eocd(std::string_view b, std::string_view label) {
  if (b.size() < 22) return bad_archive(label, "could not find central directory end");
  size_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
  // Starts one too high because the condition decrements before the body runs. For a file of
  // exactly 22 bytes `at` starts as 1 and the body sees 0; `lowest` itself is still visited.
  for (size_t at = b.size() - 22 + 1; at-- > lowest;) {
    if (b.compare(at, 4, "PK\x05\x06") != 0) continue;
    Eocd e{u16(b, at + 10), u32(b, at + 12), u32(b, at + 16)};
    // A field with all bits set means that the real value is in the ZIP64 record, which is reached
    // through a locator of 20 bytes directly in front of this record.
    if (e.entries == 0xFFFF || e.cd_size == 0xFFFFFFFF || e.cd_offset == 0xFFFFFFFF) {
      if (at < 20 || b.compare(at - 20, 4, "PK\x06\x07") != 0)
        return bad_archive(label, "ZIP64 end of central directory locator not found");
      uint64_t rec = u64(b, at - 20 + 8);
      // The order matters: with `rec` known to be within the file the subtraction cannot wrap, and
      // with 56 bytes left the three fields read below are inside.
      if (rec > b.size() || b.size() - rec < 56 || b.compare(rec, 4, "PK\x06\x06") != 0)
        return bad_archive(label, "invalid ZIP64 end of central directory record");
      e = Eocd{u64(b, rec + 32), u64(b, rec + 40), u64(b, rec + 48)};
    }
    // Compared by subtraction, since the sum of two 64-bit values from the file could overflow.
    // read_directory relies on this when it adds them to get its end.
    if (e.cd_offset > b.size() || e.cd_size > b.size() - e.cd_offset)
      return bad_archive(label, "central directory lies outside the archive");
    return e;
  }
  return bad_archive(label, "could not find central directory end");
}

IoResult<std::vector<ZipMember>> read_directory(std::string_view b, std::string_view label) {
  auto eocd = find_eocd(b, label);
  if (!eocd) return std::unexpected(eocd.error());
  std::vector<ZipMember> out;
  // Each record takes at least 46 bytes; a count beyond that is a lie.
  out.reserve(std::min<uint64_t>(eocd->entries, eocd->cd_size / 46));
  size_t at = eocd->cd_offset;
  const size_t end = eocd->cd_offset + eocd->cd_size;
  for (uint64_t i = 0; i < eocd->entries; ++i) {
    // `at` advances only by lengths that were checked against `end`, so `end - at` cannot wrap. A
    // record has 46 fixed bytes before its name, extra fields and comment.
    if (end - at < 46 || b.compare(at, 4, "PK\x01\x02") != 0)
      return bad_archive(label, "invalid central directory file header");
    ZipMember m;
    m.made_by = u16(b, at + 4);
    m.flags = u16(b, at + 8);
    m.method = u16(b, at + 10);
    m.dos_time = u16(b, at + 12);
    m.dos_date = u16(b, at + 14);
    m.crc32 = u32(b, at + 16);
    m.compressed = u32(b, at + 20);
    m.size = u32(b, at + 24);
    size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    m.external = u32(b, at + 38);
    m.header_offset = u32(b, at + 42);
    if (end - at - 46 < name_len + extra_len + comment_len)
      return bad_archive(label, "central directory file header runs past its end");
    m.raw_name = std::string(b.substr(at + 46, name_len));
    std::string_view extra = b.substr(at + 46 + name_len, extra_len);
    // The extra area is a list of fields, each with an id and a length in four bytes. A field that
    // claims more than is left ends the walk without an error, and the member keeps the values
    // read so far.
    while (extra.size() >= 4) {
      uint16_t id = u16(extra, 0), len = u16(extra, 2);
      if (extra.size() - 4 < len) break;
      if (id == 0x0001) {
        std::string_view f = extra.substr(4, len);
        size_t pos = 0;
        auto take = [&](uint64_t& field) {
          if (field != 0xFFFFFFFF) return;
          if (f.size() - pos >= 8) field = u64(f, pos);
          pos += 8;
        };
        take(m.size);
        take(m.compressed);
        take(m.header_offset);
      }
      extra.remove_prefix(4 + len);
    }
    // Bit 0x800 says that the name is UTF-8. The raw bytes are kept beside the decoded name
    // because shown_key may prefer them.
    m.decoded_name = (m.flags & 0x800) != 0 ? base::to_valid_utf8(m.raw_name) : cp437(m.raw_name);
    out.push_back(std::move(m));
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

// The upper 16 bits hold a Unix mode and win whenever they are set, whichever system is recorded
// as the maker. Otherwise a mode is made up from the DOS attributes, and for other makers there is
// none.
std::optional<uint32_t> unix_mode(const ZipMember& m) {
  if (m.external == 0) return std::nullopt;
  if ((m.external >> 16) != 0) return m.external >> 16;
  switch (m.made_by >> 8) {
    case 3: return 0;  // Unix
    case 0: {          // MS-DOS
      uint32_t mode = (m.external & 0x10) != 0 ? 040775 : 0100664;
      // Takes the write bits away for a read-only member: 0100664 becomes 0100444, and a folder's
      // 040775 becomes 040555.
      if ((m.external & 0x01) != 0) mode &= 0140555;
      return mode;
    }
    default: return std::nullopt;
  }
}

// Days since 1970-01-01. Years are counted from March, so that a leap day is the last day of its
// year and the month lengths follow one formula. For 1980-01-01, y becomes 1979, era 4, yoe 379
// and doy 306; doe is 138732, and 584388 + 138732 - 719468 gives 3652.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// Unpacks the DOS fields, seven bits of years since 1980 and seconds in steps of two. The date
// 0x0021 is 1 January 1980; a date of zero has month 0 and yields no time rather than a wrong one.
// The fields are taken as UTC, as no zone is applied.
std::optional<SystemTime> dos_time(uint16_t date, uint16_t time) {
  unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  unsigned two_sec = time & 31, minute = (time >> 5) & 63, hour = time >> 11;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  unsigned month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // The step 30, which would be second 60, is let through here and then cut to 58 below.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || two_sec > 30) return std::nullopt;
  int64_t secs = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + std::min(two_sec * 2, 58u);
  return SystemTime(std::chrono::seconds(secs));
}

// Resolves a name without touching the disk, with both slashes as separators. "/etc/x" becomes
// "etc/x", "C:\x" becomes "x" and "a/../b" becomes "b"; "../x" climbs above the root and gives
// nullopt, as does a name with a NUL byte. The result can be empty, which shown_key deals with.
std::optional<std::string> enclosed_name(std::string_view decoded) {
  if (decoded.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool first = true;
  while (start <= decoded.size()) {
    size_t cut = decoded.find_first_of("/\\", start);
    std::string_view part = decoded.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    // A drive prefix such as "C:" at the front is a root.
    bool drive = first && part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
    first = false;
    if (part == "..") {
      // Judged at the point where it happens, so "../a" is refused although a later part would
      // lead down again.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != "." && !drive) {
      parts.push_back(part);
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string_view method_name(uint16_t method) {
  switch (method) {
    case 1: return "Shrink";
    case 2: return "Reduce(1)";
    case 3: return "Reduce(2)";
    case 4: return "Reduce(3)";
    case 5: return "Reduce(4)";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 12: return "Bzip2";
    case 14: return "Lzma";
    case 93: return "Zstd";
    case 95: return "Xz";
    case 98: return "Ppmd";
    case 99: return "Aes";
    default: return "Unknown";
  }
}

namespace {

// Local ranges (header to the end of the stored data) that overlap are the
// mark of an archive built to make one small member expand many times.
IoResult<void> check_no_overlap(const std::vector<ZipMember>& members, std::string_view label) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // (start, end)
  ranges.reserve(members.size());
  for (const ZipMember& m : members) {
    // Both numbers come from the archive, so the sum may wrap; an end below its start is taken as
    // lying outside.
    uint64_t end = m.data_start + m.compressed;
    if (end < m.data_start)
      return bad_archive(label, fmt::format("{} lies outside the archive", clipped_text(m.decoded_name)));
    ranges.emplace_back(m.header_offset, end);
  }
  // Sorts indices and not the ranges themselves, so the members can still be named in the error.
  // The index breaks ties, which keeps the message the same for equal starts.
  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(ranges[a], a) < std::tie(ranges[b], b);
  });
  // Looking at neighbours is enough once the starts are in order. Touching is allowed: 0..100
  // followed by 100..250 passes, while a start of 99 is refused, and so are two directory records
  // that point at one local header.
  for (size_t k = 1; k < order.size(); ++k) {
    const auto& before = ranges[order[k - 1]];
    if (ranges[order[k]].first < before.second)
      return bad_archive(label, fmt::format("members {} and {} overlap",
                                            clipped_text(members[order[k - 1]].decoded_name),
                                            clipped_text(members[order[k]].decoded_name)));
  }
  return {};
}

}  // namespace

namespace {

// The central directory's members, each with its data found through its
// local header; refused when a header is missing or two members overlap.
IoResult<std::vector<ZipMember>> located_members(std::string_view b, std::string_view label) {
  auto members = read_directory(b, label);
  if (!members) return std::unexpected(members.error());
  for (ZipMember& m : *members) {
    uint64_t off = m.header_offset;
    if (off > b.size() || b.size() - off < 30 || b.compare(off, 4, "PK\x03\x04") != 0)
      return bad_archive(label, fmt::format("invalid local file header of {}", clipped_text(m.decoded_name)));
    // The two lengths are taken from the local header, since its extra area may differ in length
    // from the one in the central directory. Whether the data itself fits into the archive is not
    // tested here; compressed_slice does that when the member is read.
    m.data_start = off + 30 + u16(b, off + 26) + u16(b, off + 28);
  }
  if (auto ok = check_no_overlap(*members, label); !ok) return std::unexpected(ok.error());
  return members;
}

bool names_folder(const ZipMember& m) { return m.decoded_name.ends_with('/') || m.decoded_name.ends_with('\\'); }

// The key a member is shown under; else why it is left out, empty when it
// is left out without a word (a folder naming the root).
std::expected<std::string, std::string> shown_key(const ZipMember& m) {
  const char* outside = "its name leads outside the archive";
  auto enclosed = enclosed_name(m.decoded_name);
  if (!enclosed) return std::unexpected(outside);
  // Raw bytes that are valid UTF-8 win over the decoded name even without the flag. A name stored
  // as C3 A9 thus stays one letter instead of becoming two characters of code page 437.
  const std::string& name = base::is_valid_utf8(m.raw_name) ? m.raw_name : *enclosed;
  auto key = key_of(fs::path(name));
  if (!key) return std::unexpected(outside);
  // An empty text tells tables_of to leave the member out silently, as for a folder entry named
  // "/".
  if (key->empty()) return std::unexpected(names_folder(m) ? "" : "its name holds no usable path");
  if (key->size() > kMaxKeyLength)
    return std::unexpected(fmt::format("its path is longer than {} bytes", kMaxKeyLength));
  return *std::move(key);
}

// Sets `index`, which ties the entry to its member. Folders that exist only because a member lies
// below them get an entry without one, and compressed_slice relies on that difference.
ZipEntry entry_of(const ZipMember& m, uint32_t index) {
  ZipEntry e;
  e.index = index;
  e.modified = dos_time(m.dos_date, m.dos_time);
  e.size = m.size;
  e.method = m.method;
  e.crc32 = m.crc32;
  e.encrypted = (m.flags & 1) != 0;
  auto mode = unix_mode(m);
  // The name decides first, so a trailing slash makes a folder whatever the mode says. 0xA000 is
  // the Unix file type of a symbolic link.
  e.kind = names_folder(m)                       ? EntryKind::Folder
           : mode && (*mode & 0xA000) == 0xA000 ? EntryKind::Link
                                               : EntryKind::File;
  return e;
}

// Builds the two tables that lookups use: an entry for each key, and the names directly below each
// folder key. Folders that no member names are added on the way. Members that cannot be shown are
// collected as texts in `dropped`, which read_dir and notes report.
ZipState tables_of(std::vector<ZipMember> members, std::string_view label) {
  ZipState st;
  auto drop = [&](std::string_view name, std::string_view why) {
    st.dropped.push_back(fmt::format("{} in {}: {}; it is not shown", clipped_text(name), label, why));
  };
  // Gives the root a listing even when the archive has no members.
  st.children[""];
  st.entries.reserve(members.size() + members.size() / 4);
  std::vector<std::pair<uint32_t, std::string>> keyed;  // member index, key
  keyed.reserve(members.size());
  // The folder of the previous member: members mostly come folder by folder,
  // and one of the same folder needs no walk through the folders above it.
  std::string last_parent;
  // Points into `st.children` while more keys are added to it, so that container must keep its
  // values in place when it grows.
  std::vector<std::string>* last_children = nullptr;
  for (uint32_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    auto key = shown_key(m);
    if (!key) {
      if (!key.error().empty()) drop(m.decoded_name, key.error());
      continue;
    }
    size_t cut = key->rfind('/');
    std::string_view folder_key = cut == std::string::npos ? std::string_view() : std::string_view(*key).substr(0, cut);
    if (last_children != nullptr && folder_key == last_parent) {
      last_children->push_back(key->substr(cut == std::string::npos ? 0 : cut + 1));
    } else {
      size_t start = 0;
      for (;;) {
        size_t slash = key->find('/', start);
        // For the key "a/b/c" the root gets "a", "a" gets "b" and "a/b" gets "c". `start - 1`
        // drops the slash in front of the current part.
        std::string parent = start == 0 ? std::string() : key->substr(0, start - 1);
        std::vector<std::string>& kids = st.children[parent];
        kids.push_back(key->substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
          last_parent = std::move(parent);
          last_children = &kids;
          break;
        }
        // Leaves an entry alone that a member has already filled. The reverse order works too, as
        // a member that comes later replaces the placeholder through insert_or_assign.
        st.entries.try_emplace(key->substr(0, slash));
        start = slash + 1;
      }
    }
    st.entries.insert_or_assign(*key, entry_of(m, i));
    keyed.emplace_back(i, *std::move(key));
  }
  // A later member of a key replaces an earlier one, and a file hides what
  // was recorded below its name: each member that cannot be seen is named.
  // The hidden keys are found by walking down from each such file once.
  std::unordered_map<std::string, std::string> hidden;  // key, the file above it
  // Finds listings whose own key is not a folder. With a file "a" and a member "a/b/c", the walk
  // from "a" records "a/b" and "a/b/c", both with "a" as the file that hides them.
  for (const auto& [parent, names] : st.children) {
    auto above = st.entries.find(parent);
    if (parent.empty() || above == st.entries.end() || above->second.kind == EntryKind::Folder) continue;
    std::vector<std::string> todo{parent};
    while (!todo.empty()) {
      std::string k = std::move(todo.back());
      todo.pop_back();
      auto kids = st.children.find(k);
      if (kids == st.children.end()) continue;
      for (const std::string& n : kids->second) {
        std::string child = k + "/" + n;
        // Goes further down only from a key seen for the first time, so a branch below two such
        // files is not walked twice.
        if (hidden.try_emplace(child, parent).second) todo.push_back(std::move(child));
      }
    }
  }
  for (const auto& [index, key] : keyed) {
    const std::string& name = members[index].decoded_name;
    // The entry of a key carries the index of the member that wrote it last; any other member with
    // that key has been replaced.
    if (st.entries.at(key).index != index)
      drop(name, "a later member of the same name is shown instead");
    else if (auto h = hidden.find(key); h != hidden.end())
      drop(name, fmt::format("{} is a file, not a folder", clipped_text(h->second)));
  }
  // A folder's name was added again each time the walk from the root passed through it, so the
  // duplicates go here. The sorting also gives read_dir its order.
  for (auto& [_, names] : st.children) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  // Moved last, because the loop over `keyed` above still reads the members' names.
  st.members = std::move(members);
  return st;
}

// The tables depend on the members' names, their encoding flag and their
// modes alone; what else a member records (time, sizes, CRC, method, offsets)
// only fills its own entry. A rewrite of one member moves every later one's
// offsets, so the new directory seldom equals the old byte for byte.
bool same_names_and_modes(const std::vector<ZipMember>& a, const std::vector<ZipMember>& b) {
  // Members are compared position by position, so the same names in another order count as
  // different. This is needed because entries refer to members by index.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].raw_name != b[i].raw_name || (a[i].flags & 0x800) != (b[i].flags & 0x800) ||
        a[i].made_by != b[i].made_by || a[i].external != b[i].external)
      return false;
  return true;
}

// Leaves out the compressed size and the offsets: no entry holds them, and patched replaces the
// member table as a whole anyway. A fact that entry_of starts to copy has to be added here, or a
// patched reading would keep its old value.
bool same_facts(const ZipMember& a, const ZipMember& b) {
  return a.dos_time == b.dos_time && a.dos_date == b.dos_date && a.size == b.size && a.method == b.method &&
         a.crc32 == b.crc32 && (a.flags & 1) == (b.flags & 1);
}

// The reading `tables_of` would build from `members`, made from `kept`, a
// copy of the tables of the reading of `old_members`, when the names and
// modes are the same; with the difference to it.
std::optional<std::pair<ZipState, ZipDiff>> patched(ZipState& kept, const std::vector<ZipMember>& old_members,
                                                    std::vector<ZipMember>& members) {
  // Has to be decided before anything is moved: on nullopt the caller goes on to build fresh
  // tables from `members`.
  if (!same_names_and_modes(old_members, members)) return std::nullopt;
  ZipState st = std::move(kept);
  ZipDiff diff;
  for (uint32_t i = 0; i < members.size(); ++i) {
    if (same_facts(old_members[i], members[i])) continue;
    auto key = shown_key(members[i]);
    if (!key) continue;
    auto it = st.entries.find(*key);
    // A key a later member took keeps that member's entry.
    if (it == st.entries.end() || it->second.index != i) continue;
    ZipEntry now = entry_of(members[i], i);
    // Only a new size or CRC-32 is reported. A member stored again with another time but the same
    // bytes gets its entry updated below and causes no entry in the diff.
    if (now.kind != EntryKind::Folder && (now.size != it->second.size || now.crc32 != it->second.crc32))
      diff.modified.push_back("/" + *key);
    it->second = now;
  }
  diff.order();
  st.members = std::move(members);
  return std::pair{std::move(st), std::move(diff)};
}

// A reading of `bytes`; with `old`, the earlier reading of the same archive,
// also the difference to it when the old tables could be kept.
IoResult<std::pair<ZipState, std::optional<ZipDiff>>> read_state(content::ContentBytes bytes,
                                                                 std::optional<content::DiskIdentity> identity,
                                                                 std::string_view label, const ZipState* old) {
  // Holds an error just to have a value; both branches below overwrite it before it is looked at.
  IoResult<std::vector<ZipMember>> members = std::unexpected(IoError{});
  ZipState kept;
  if (old == nullptr) {
    members = located_members(bytes.as_bytes(), label);
  } else {
    // The old tables are copied while the directory is read: most reloads
    // keep every name, and the copy is most of such a reload.
    base::Pool::shared().for_each(3, [&](size_t part) {
      // The three parts write to separate objects and merely read `old`, so they need no lock. The
      // old members and bytes are not copied, since a patched reading takes the new ones.
      if (part == 0) members = located_members(bytes.as_bytes(), label);
      if (part == 1) kept.entries = old->entries;
      if (part == 2) {
        kept.children = old->children;
        kept.dropped = old->dropped;
      }
    });
  }
  if (!members) return std::unexpected(members.error());
  std::pair<ZipState, std::optional<ZipDiff>> out;
  // When patched declines, `members` is still whole and goes to tables_of below.
  if (auto p = old != nullptr ? patched(kept, old->members, *members) : std::nullopt) {
    out.first = std::move(p->first);
    out.second = std::move(p->second);
  } else {
    out.first = tables_of(*std::move(members), label);
    // A copy the new names could not use is freed off the caller's thread.
    if (old != nullptr) base::Pool::shared().spawn([unused = std::make_shared<ZipState>(std::move(kept))] {});
  }
  // Set for both ways of building, since the offsets in the member table refer to exactly these
  // bytes.
  out.first.bytes = std::move(bytes);
  out.first.identity = identity;
  return out;
}

// A host archive's bytes as `FileContentReadonly::open` gives them, except
// that a mapped archive gets no line index: that is a pass over every byte,
// and the reading looks at the central directory and the local headers only.
IoResult<content::FileContentReadonly> archive_bytes(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting if the path names a pipe without a writer; what is not
  // a regular file is sorted out after the statx.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::errno_error("cannot open " + path.string());
  // Closes the descriptor on each way out of the function, early returns included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct statx sx {};
  // Asks about the open descriptor, not the path, so the size and times belong to the file that is
  // mapped below, even if the path is replaced meanwhile.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode) || sx.stx_size <= content::kReadWholeLimit)
    return content::FileContentReadonly::open(path);  // its errors and its buffer for small files
  auto stamp = [](const struct statx_timestamp& t) {
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                       std::chrono::nanoseconds(t.tv_nsec)));
  };
  content::FileContentReadonly out;
  content::DiskIdentity identity{.len = sx.stx_size};
  // A file system that keeps no time gives none, not an error.
  if (sx.stx_mask & STATX_MTIME) identity.modified = stamp(sx.stx_mtime);
  if (sx.stx_mask & STATX_CTIME) identity.changed = stamp(sx.stx_ctime);
  out.identity = identity;
  auto map = content::MappedFile::map(fd, sx.stx_size, path.string());
  if (!map) return std::unexpected(map.error());
  out.bytes = content::ContentBytes::mapped(*std::move(map));
  return out;
}

}  // namespace

// Leaves the inflate allowance unset: a caller has to call allow_from on the result before handing
// it to make, which insists on it.
IoResult<ZipState> ZipState::parse(content::ContentBytes bytes, std::optional<content::DiskIdentity> identity,
                                   std::string_view label) {
  auto read = read_state(std::move(bytes), identity, label, nullptr);
  if (!read) return std::unexpected(read.error());
  return std::move(read->first);
}

// Half of the smallest of physical memory and the process's own limits. With 16 GiB of memory and
// an address space limit of 4 GiB, the result is 2 GiB.
uint64_t member_memory_limit() {
  uint64_t limit = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  for (int res : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl;
    if (::getrlimit(res, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = std::min<uint64_t>(limit, rl.rlim_cur);
  }
  return limit / 2;
}

namespace {

IoError checksum_error() { return IoError{IoErrorKind::InvalidData, "Invalid checksum"}; }

std::string cut_short_text(std::string_view label) {
  return fmt::format("{}: the archive was cut short while it was read", label);
}

std::string over_budget(std::string_view label, uint64_t total) {
  return fmt::format("{}: reading it would inflate more than the {} bytes its archive may expand to", label, total);
}

// Takes the CRC of the bytes before as its start, so a member can be checked in pieces:
// MemberStream passes its running value, and whole-buffer callers leave it at 0.
uint32_t crc_of(std::string_view bytes, uint32_t crc = 0) {
  return static_cast<uint32_t>(libdeflate_crc32(crc, bytes.data(), bytes.size()));
}

// Stored or deflated member bytes, stopped at the declared size, checked
// against the declared size and CRC-32 at the end.
class MemberStream final : public ByteStream {
 public:
  MemberStream(content::SliceBytes slice, uint16_t method, uint64_t size, uint32_t crc, std::string label,
               uint64_t limit, std::shared_ptr<InflateBudget> shared)
      : slice_(std::move(slice)),
        method_(method),
        size_(size),
        crc_(crc),
        label_(std::move(label)),
        own_(limit),
        shared_(std::move(shared)) {
    if (method_ == kDeflated) {
      std::memset(&z_, 0, sizeof z_);
      // Negative window bits select raw deflate data, as Zip members have no zlib header. The
      // input starts out empty because inflate_some hands it over piece by piece.
      inflate_ready_ = inflateInit2(&z_, -15) == Z_OK;
      std::string_view in = slice_.as_bytes();
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z_.avail_in = 0;
    }
  }
  ~MemberStream() override {
    if (method_ == kDeflated && inflate_ready_) inflateEnd(&z_);
  }

  // An error is kept and returned again by each later call, so a caller cannot read on past it.
  // The archive's bytes are tested for having been cut short on every call, because that can
  // happen between two reads.
  IoResult<size_t> read(std::span<std::byte> buf) override {
    if (failed_) return std::unexpected(*failed_);
    if (slice_.base().cut_short()) return fail(cut_short_text(label_));
    if (done_ || buf.empty()) return size_t{0};
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size_ - produced_));
    size_t got = 0;
    if (want == 0) return finish();
    if (method_ == kStored) {
      std::string_view in = slice_.as_bytes();
      if (in.size() < size_) return fail(fmt::format("{}: the member ends before its declared size", label_));
      std::memcpy(buf.data(), in.data() + produced_, want);
      got = want;
    } else {
      if (!inflate_ready_) return fail(fmt::format("{}: cannot start the deflate decoder", label_));
      got = inflate_some(buf.data(), want);
      if (failed_) return std::unexpected(*failed_);
      if (got == 0) return fail(fmt::format("{}: the member ends before its declared size", label_));
      // Charged by the bytes actually produced, after inflating them, whereas `whole` charges the
      // declared size beforehand. A nested member must fit both this read's own limit and the
      // budget it shares with others.
      if (!own_.take(got)) return fail(over_budget(label_, own_.total()));
      if (shared_ && !shared_->take(got)) return fail(over_budget(label_, shared_->total()));
    }
    crc_run_ = crc_of(std::string_view(reinterpret_cast<const char*>(buf.data()), got), crc_run_);
    produced_ += got;
    // The checks run within the read that completes the member. If they fail, the last piece is
    // not returned, so a full member is never delivered with a wrong CRC; pieces from earlier
    // calls are already with the caller.
    if (produced_ == size_) {
      auto end = finish();
      if (!end) return std::unexpected(end.error());
    }
    return got;
  }

 private:
  size_t inflate_some(std::byte* out, size_t want) {
    std::string_view in = slice_.as_bytes();
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(std::min<size_t>(want, 1u << 30));
    for (;;) {
      if (z_.avail_in == 0 && fed_ < in.size()) {
        // zlib counts its input in a 32-bit field, so a large member is fed in pieces of at most 1
        // MiB.
        size_t n = std::min<size_t>(in.size() - fed_, 1u << 20);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed_));
        z_.avail_in = static_cast<uInt>(n);
        fed_ += n;
      }
      uInt before = z_.avail_out;
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t got = want - z_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return got;
      }
      // Z_BUF_ERROR just says that no progress was possible with the present input, so it is not
      // treated as corruption; the loop feeds more or finds that there is none.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        failed_ = IoError{IoErrorKind::InvalidData, fmt::format("{}: corrupt deflate data", label_)};
        return 0;
      }
      if (z_.avail_out == 0 || got > 0) return got;
      // The input is used up and nothing came out: the zero makes `read` report a member that ends
      // too early.
      if (z_.avail_in == 0 && fed_ >= in.size()) return 0;
      if (before == z_.avail_out && rc == Z_BUF_ERROR && z_.avail_in == 0 && fed_ >= in.size()) return 0;
    }
  }

  // At the declared size: nothing more may follow, and the CRC must match.
  IoResult<size_t> finish() {
    // The decoder can deliver the last byte before it has seen the end of the stream. Asking for
    // one more byte tells the cases apart: a member declared as 100 bytes that yields a 101st is
    // refused. The extra byte goes into neither the result nor the CRC.
    if (method_ == kDeflated && !ended_ && size_ > 0) {
      std::byte extra[1];
      size_t more = inflate_some(extra, 1);
      if (failed_) return std::unexpected(*failed_);
      if (more > 0) return fail(fmt::format("{}: the member expands beyond its declared size", label_));
    } else if (method_ == kStored && slice_.as_bytes().size() > size_) {
      return fail(fmt::format("{}: the member holds more than its declared size", label_));
    }
    // May be set before the checks because `read` looks at `failed_` first: after a failure here
    // later calls repeat the error and do not report a normal end.
    done_ = true;
    if (slice_.base().cut_short()) return fail(cut_short_text(label_));
    if (crc_run_ != crc_) {
      failed_ = checksum_error();
      return std::unexpected(*failed_);
    }
    return size_t{0};
  }

  std::unexpected<IoError> fail(std::string message) {
    failed_ = IoError{IoErrorKind::InvalidData, std::move(message)};
    return std::unexpected(*failed_);
  }

  content::SliceBytes slice_;
  uint16_t method_;
  uint64_t size_;
  uint32_t crc_;
  std::string label_;
  InflateBudget own_;  // this read's
  // Null for a member of an outermost archive, which is bound by its own limit alone.
  std::shared_ptr<InflateBudget> shared_;
  // zlib's internal state points back at this struct, so the object has to stay at its address
  // once the decoder has started.
  z_stream z_{};
  // False when inflateInit2 failed; the destructor must not end a decoder that was not started.
  bool inflate_ready_ = false;
  bool ended_ = false;
  bool done_ = false;
  // How much of the slice has been handed to zlib, which may be more than it has consumed so far.
  size_t fed_ = 0;
  uint64_t produced_ = 0;
  uint32_t crc_run_ = 0;
  std::optional<IoError> failed_;
};

// A path that ends in a slash has an empty file name, so "a/b/" falls back to its parent's name
// and gives "b". A path with no name at all is used as a whole.
std::string leaf_name(const Path& path) {
  std::string name = lossy_text(path.filename().native());
  if (name.empty()) name = lossy_text(path.parent_path().filename().native());
  return name.empty() ? lossy_text(path.native()) : name;
}

}  // namespace

uint64_t inflate_allowance(uint64_t compressed) {
  // Compares by division, so the product is formed only when it cannot exceed the cap, and so
  // cannot overflow. Small archives are then raised to the floor.
  uint64_t scaled = compressed > kInflateCap / kInflateRatio ? kInflateCap : compressed * kInflateRatio;
  return std::clamp(scaled, kInflateFloor, kInflateCap);
}

// An outermost reading starts a new budget based on its own length, so `bytes` must be set first.
// A nested one takes over its holder's limit and the very same budget object, so archives within
// archives, however deep, draw on one sum and gain nothing from their nesting.
void ZipState::allow_from(const ZipState* holder) {
  nested = holder != nullptr;
  inflate_limit = holder ? holder->inflate_limit : inflate_allowance(bytes.len());
  inner_budget = holder ? holder->inner_budget : std::make_shared<InflateBudget>(inflate_limit);
}

bool InflateBudget::take(uint64_t n) {
  // Takes all of `n` or nothing: with 10 left, two takes of 6 end as one success with 4 left and
  // one refusal. The comparison comes before the subtraction, which could otherwise wrap. Relaxed
  // order suffices because the counter guards no other data.
  uint64_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < n) return false;
  } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
  return true;
}

ZipFs::ZipFs(ZipSource source, std::string display, ZipState state)
    : source_(std::move(source)),
      display_(std::move(display)),
      state_(std::make_shared<const ZipState>(std::move(state))) {}

std::shared_ptr<ZipFs> ZipFs::make(ZipSource source, std::string display, ZipState state) {
  // Nested reads use the budget without testing it for null, so a reading without one is stopped
  // here.
  QUIBRA_INVARIANT(state.inner_budget != nullptr, "an archive's reading has its allowance");
  return std::shared_ptr<ZipFs>(new ZipFs(std::move(source), std::move(display), std::move(state)));
}

IoResult<std::shared_ptr<ZipFs>> ZipFs::open_file(const fs::path& path) {
  std::string display = lossy_text(path.native());
  auto c = archive_bytes(path);
  if (!c) return std::unexpected(c.error());
  auto st = ZipState::parse(c->bytes, c->identity, display);
  // Looked at before the parse result, since a file that shrinks while it is read can make the
  // directory look invalid; the user then gets the real cause.
  if (c->bytes.cut_short()) return base::io_error(IoErrorKind::InvalidData, cut_short_text(display));
  if (!st) return std::unexpected(st.error());
  st->allow_from(nullptr);
  return make(ZipSource{ZipSource::Host{path}}, std::move(display), *std::move(st));
}

IoResult<std::shared_ptr<ZipFs>> ZipFs::open_entry(std::shared_ptr<const ZipFs> parent, const fs::path& member) {
  auto key = key_of(member);
  if (!key) return std::unexpected(key.error());
  std::string display = fmt::format("{}!/{}", parent->display(), *key);
  // Taken once, so the member's bytes, the recorded parent reading and the allowance all belong
  // together even if the parent is reloaded meanwhile.
  auto from = parent->state();
  auto c = parent->open_content_in(*from, member);
  if (!c) return std::unexpected(c.error());
  // No disk identity, as there is no file of its own to compare; reload goes by the parent's
  // reading instead.
  auto st = ZipState::parse(c->bytes, std::nullopt, display);
  if (!st) return std::unexpected(st.error());
  st->parent_reading = from;
  st->allow_from(from.get());
  return make(ZipSource{ZipSource::Archive{std::move(parent), member}}, std::move(display), *std::move(st));
}

IoResult<std::shared_ptr<ZipFs>> ZipFs::open_revision_entry(std::shared_ptr<const git::GitFs> parent,
                                                            const fs::path& member) {
  auto key = key_of(member);
  if (!key) return std::unexpected(key.error());
  std::string display = fmt::format("{}!/{}", parent->display(), *key);
  auto from = parent->state();
  auto c = parent->open_content_in(*from, member);
  if (!c) return std::unexpected(c.error());
  auto st = ZipState::parse(c->bytes, std::nullopt, display);
  if (!st) return std::unexpected(st.error());
  st->parent_reading = from;
  // A revision's blob is no archive's member: this one is outermost.
  st->allow_from(nullptr);
  return make(ZipSource{ZipSource::Revision{std::move(parent), member}}, std::move(display), *std::move(st));
}

// Three outcomes: the root gives an empty key without an entry, a known key gives both, and an
// unknown one is a NotFound error. Callers therefore read a missing entry as the root.
IoResult<std::pair<std::string, std::optional<ZipEntry>>> ZipFs::entry(const ZipState& state,
                                                                       const Path& path) const {
  auto key = key_of(path);
  if (!key) return std::unexpected(key.error());
  if (key->empty()) return std::pair<std::string, std::optional<ZipEntry>>{};
  auto it = state.entries.find(*key);
  if (it == state.entries.end())
    return base::io_error(IoErrorKind::NotFound, fmt::format("no entry {} in {}", *key, display_));
  return std::pair<std::string, std::optional<ZipEntry>>{*std::move(key), it->second};
}

IoResult<content::SliceBytes> ZipFs::compressed_slice(const ZipState& state, const std::string& key,
                                                      const ZipEntry& e) const {
  if (e.kind == EntryKind::Folder)
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} in {} is a directory", key, display_));
  if (e.encrypted)
    return base::io_error(IoErrorKind::Unsupported, fmt::format("{} in {} is encrypted", key, display_));
  // Entries made up for a path component have no member behind them, so there are no bytes to
  // return.
  if (!e.index) return base::io_error(IoErrorKind::NotFound, fmt::format("no entry {} in {}", key, display_));
  const ZipMember& m = state.members[*e.index];
  uint64_t total = state.bytes.len();
  // Subtracts only after `data_start` is known to be within the archive, so nothing wraps. Since
  // the test is made here and not while parsing, a member whose data is missing leaves the others
  // readable.
  if (m.data_start > total || m.compressed > total - m.data_start)
    return base::io_error(IoErrorKind::InvalidData,
                          fmt::format("{} in {}: entry data lies outside the archive", key, display_));
  auto slice = content::SliceBytes::make(state.bytes, m.data_start, m.data_start + m.compressed);
  if (!slice)
    return base::io_error(IoErrorKind::InvalidData,
                          fmt::format("{} in {}: entry data lies outside the archive", key, display_));
  return *std::move(slice);
}

namespace {

// Deflate expands at most about 1032 to 1; a larger claim is a lie told to
// make the reader reserve memory.
bool size_possible(const ZipEntry& e, uint64_t compressed) {
  // The division avoids overflowing the product, and the added one allows for rounding: 10
  // compressed bytes may claim up to 12383 bytes, as 12383 / 1032 is 11. Stored members are
  // compared by exact size elsewhere.
  return e.method != kDeflated || e.size / 1032 <= compressed + 1;
}

}  // namespace

IoResult<ByteStreamBox> ZipFs::raw_read(const ZipState& state, const std::string& key, const ZipEntry& e) const {
  // Comes before the shortcut for empty members, so folders and encrypted members are refused even
  // when their size is zero.
  auto slice = compressed_slice(state, key, e);
  if (!slice) return std::unexpected(slice.error());
  if (e.size == 0) return memory_stream(std::string());
  if (!size_possible(e, slice->as_bytes().size()))
    return base::io_error(IoErrorKind::InvalidData,
                          fmt::format("{} in {}: the member cannot expand to its declared size", key, display_));
  if (e.method != kStored && e.method != kDeflated)
    return base::io_error(IoErrorKind::Unsupported, fmt::format("{} in {}: unsupported compression method {}", key,
                                                                display_, method_name(e.method)));
  return std::make_unique<MemberStream>(*std::move(slice), e.method, e.size, e.crc32,
                                        fmt::format("{} in {}", key, display_), state.inflate_limit,
                                        state.nested ? state.inner_budget : nullptr);
}

// The whole member in memory, inflated once into a buffer of its declared size.
IoResult<std::string> ZipFs::whole(const ZipState& state, const std::string& key, const ZipEntry& e) const {
  auto slice = compressed_slice(state, key, e);
  if (!slice) return std::unexpected(slice.error());
  if (e.size == 0) return std::string();
  if (e.method != kStored && e.method != kDeflated)
    return base::io_error(IoErrorKind::Unsupported, fmt::format("{} in {}: unsupported compression method {}", key,
                                                                display_, method_name(e.method)));
  std::string_view in = slice->as_bytes();
  if (!size_possible(e, in.size()))
    return base::io_error(IoErrorKind::InvalidData,
                          fmt::format("{} in {}: the member cannot expand to its declared size", key, display_));
  std::string out;
  if (e.method == kStored) {
    if (in.size() != e.size)
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{} in {}: stored size {} differs from the declared size {}", key, display_,
                                        in.size(), e.size));
    out.assign(in);
  } else {
    // All limits are tested before the buffer is allocated, because the declared size comes from
    // the archive. The shared budget is tested last, so a member that fails an earlier limit costs
    // nothing; once taken, the amount is not given back, even if inflating fails.
    if (e.size > member_memory_limit())
      return base::io_error(IoErrorKind::Other,
                            fmt::format("{} in {}: its declared size of {} bytes does not fit in memory", key,
                                        display_, e.size));
    if (e.size > state.inflate_limit)
      return base::io_error(IoErrorKind::InvalidData,
                            over_budget(fmt::format("{} in {}", key, display_), state.inflate_limit));
    if (state.nested && !state.inner_budget->take(e.size))
      return base::io_error(IoErrorKind::InvalidData,
                            over_budget(fmt::format("{} in {}", key, display_), state.inner_budget->total()));
    out.resize(e.size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) return base::io_error(IoErrorKind::Other, "cannot start the deflate decoder");
    size_t actual = 0;
    auto rc = libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &actual);
    libdeflate_free_decompressor(d);
    // The buffer has exactly the declared size, so running out of space means that the member
    // holds more than it says.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{} in {}: the member expands beyond its declared size", key, display_));
    if (rc == LIBDEFLATE_SHORT_OUTPUT || (rc == LIBDEFLATE_SUCCESS && actual != e.size))
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{} in {}: the member ends before its declared size", key, display_));
    if (rc != LIBDEFLATE_SUCCESS)
      return base::io_error(IoErrorKind::InvalidData, fmt::format("{} in {}: corrupt deflate data", key, display_));
  }
  // Comes before the CRC, which would fail as well on a shortened file but would then name the
  // wrong cause.
  if (state.bytes.cut_short())
    return base::io_error(IoErrorKind::InvalidData, cut_short_text(fmt::format("{} in {}", key, display_)));
  if (crc_of(out) != e.crc32) return std::unexpected(checksum_error());
  return out;
}

IoResult<std::string> ZipFs::link_text(const ZipState& state, const std::string& key, const ZipEntry& e) const {
  // Links are read whole even for plain metadata, so an oversized target is refused before any of
  // it is read.
  if (e.size > kMaxLinkTarget)
    return base::io_error(IoErrorKind::InvalidData, fmt::format("{} in {}: the link's target is longer than {} bytes",
                                                                key, display_, kMaxLinkTarget));
  return whole(state, key, e);
}

VfsMetadata ZipFs::meta_of(const ZipState& state, const std::string& key, const std::optional<ZipEntry>& e) const {
  VfsMetadata m{.size = 0, .kind = EntryKind::Folder};
  if (!e) return m;
  m.kind = e->kind;
  m.size = e->size;
  m.modified = e->modified;
  if (e->kind == EntryKind::Link) {
    // A target that cannot be read leaves `link_target` unset and does not fail the call, so one
    // damaged link does not spoil the listing of its folder.
    if (auto target = link_text(state, key, *e)) m.link_target = Path(*std::move(target));
  }
  return m;
}

std::string ZipFs::debug_text() const {
  return fmt::format("ZipFs {{ display: {}, entries: {} }}", display_, state()->entries.size());
}

VfsCaps ZipFs::caps() const {
  // Walks from archive to archive up to the outermost one, since its source decides whether
  // changes can be noticed at all. An archive in a fixed revision cannot be watched.
  const ZipFs* outer = this;
  while (auto* a = std::get_if<ZipSource::Archive>(&outer->source_.value)) outer = a->parent.get();
  // As watch_targets decides, without looking at the disk.
  auto* rev = std::get_if<ZipSource::Revision>(&outer->source_.value);
  return VfsCaps{.read_only = true, .watchable = rev == nullptr || !rev->parent->fixed()};
}

std::vector<std::string> ZipFs::notes() const {
  auto st = state();
  if (st->dropped.empty()) return {};
  // Gives just the number; the reason for each member is in the listing of the root.
  return {fmt::format("{}: {} members are not shown", display_, st->dropped.size())};
}

IoResult<VfsMetadata> ZipFs::metadata(const Path& path) const {
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  return meta_of(*st, found->first, found->second);
}

IoResult<std::vector<IoResult<VfsEntry>>> ZipFs::read_dir(const Path& path) const {
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (e && e->kind != EntryKind::Folder)
    return base::io_error(IoErrorKind::NotADirectory, fmt::format("{} in {} is not a directory", key, display_));
  std::vector<IoResult<VfsEntry>> out;
  // What the archive holds but cannot show is told where the listing starts.
  if (key.empty())
    for (const std::string& why : st->dropped) out.push_back(base::io_error(IoErrorKind::InvalidData, why));
  auto kids = st->children.find(key);
  // A folder entry without a listing is an empty folder, not an error.
  if (kids == st->children.end()) return out;
  for (const std::string& name : kids->second) {
    std::string child = key.empty() ? name : key + "/" + name;
    auto it = st->entries.find(child);
    std::optional<ZipEntry> ce;
    if (it != st->entries.end()) ce = it->second;
    out.push_back(VfsEntry{.name = name, .path = path / name, .metadata = meta_of(*st, child, ce)});
  }
  return out;
}

IoResult<content::FileContentReadonly> ZipFs::open_content(const Path& path) const {
  // Holds the reading for the length of the call, while open_content_in works on one the caller
  // chose, so a nested archive reads its member from the very reading it records.
  return open_content_in(*state(), path);
}

IoResult<content::FileContentReadonly> ZipFs::open_content_in(const ZipState& state, const Path& path) const {
  const ZipState* st = &state;
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (!e) return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} is a directory", display_));
  content::DiskIdentity identity{.len = e->size, .modified = e->modified};
  if (e->kind == EntryKind::Link) {
    auto target = link_text(*st, key, *e);
    if (!target) return std::unexpected(target.error());
    return content::FileContentReadonly::of_link(leaf_name(path), lossy_text(*target), identity);
  }
  // What does not qualify goes on to `whole`, which refuses folders and encrypted members and
  // returns empty ones as an empty buffer.
  if (e->kind != EntryKind::Folder && !e->encrypted && e->method == kStored && e->size > 0) {
    // A stored member stays a window on the archive's bytes; its CRC is still checked.
    auto slice = compressed_slice(*st, key, *e);
    if (!slice) return std::unexpected(slice.error());
    if (slice->as_bytes().size() != e->size)
      return base::io_error(IoErrorKind::InvalidData,
                            fmt::format("{} in {}: stored size {} differs from the declared size {}", key, display_,
                                        slice->as_bytes().size(), e->size));
    uint32_t crc = crc_of(slice->as_bytes());
    if (st->bytes.cut_short())
      return base::io_error(IoErrorKind::InvalidData, cut_short_text(fmt::format("{} in {}", key, display_)));
    if (crc != e->crc32) return std::unexpected(checksum_error());
    return content::FileContentReadonly::of_bytes(content::ContentBytes::slice(*std::move(slice)), identity);
  }
  auto bytes = whole(*st, key, *e);
  if (!bytes) return std::unexpected(bytes.error());
  return content::FileContentReadonly::of_bytes(content::ContentBytes::buffer(*std::move(bytes)), identity);
}

IoResult<ByteStreamBox> ZipFs::open_read(const Path& path) const {
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (!e) return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} is a directory", display_));
  if (e->kind == EntryKind::Link) {
    auto target = link_text(*st, key, *e);
    if (!target) return std::unexpected(target.error());
    // Streams the text that link_body makes of the link, not the raw bytes of the member.
    return memory_stream(content::link_body(leaf_name(path), lossy_text(*target)));
  }
  return raw_read(*st, key, *e);
}

IoResult<Path> ZipFs::read_link(const Path& path) const {
  auto st = state();
  auto found = entry(*st, path);
  if (!found) return std::unexpected(found.error());
  const auto& [key, e] = *found;
  if (!e || e->kind != EntryKind::Link)
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} in {} is not a link", key, display_));
  auto target = link_text(*st, key, *e);
  if (!target) return std::unexpected(target.error());
  return Path(*std::move(target));
}

namespace {

// Must convert in the same way as `stamp` in archive_bytes: reload compares the two results, and
// any difference in rounding would make an unchanged file look changed.
SystemTime time_of(const struct timespec& t) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                     std::chrono::nanoseconds(t.tv_nsec)));
}

// Compares ownership and not addresses. That still works after the recorded reading has been
// freed, and a new reading at the same address is not mistaken for the old one.
bool same_reading(const std::weak_ptr<const void>& recorded, const std::shared_ptr<const void>& now) {
  return !recorded.owner_before(now) && !now.owner_before(recorded);
}

}  // namespace

IoResult<std::optional<ZipDiff>> ZipFs::reload() const { return reload_from(nullptr); }

// Returns nullopt when nothing had to be read again, the difference when a new reading was put in
// place, and an error otherwise. On an error the current reading stays in use.
IoResult<std::optional<ZipDiff>> ZipFs::reload_from(std::shared_ptr<const ZipState>* replaced) const {
  // Lets one reload run at a time. Readers do not take this lock; they load the current reading
  // and go on with it.
  std::lock_guard lock(reload_lock_);
  std::shared_ptr<const ZipState> old = state();
  quick_tests_.fetch_add(1, std::memory_order_relaxed);
  IoResult<std::pair<ZipState, std::optional<ZipDiff>>> fresh = std::unexpected(IoError{});
  if (auto* host = std::get_if<ZipSource::Host>(&source_.value)) {
    struct stat sb;
    if (::stat(host->path.c_str(), &sb) != 0) return base::errno_error(display_);
    content::DiskIdentity now{.len = static_cast<uint64_t>(sb.st_size),
                              .modified = time_of(sb.st_mtim),
                              .changed = time_of(sb.st_ctim)};
    // Equal length and times spare the whole reading. Without a recorded identity there is nothing
    // to compare, and the archive is read again.
    if (old->identity && *old->identity == now) return std::nullopt;
    resolves_.fetch_add(1, std::memory_order_relaxed);
    auto c = archive_bytes(host->path);
    if (!c) return std::unexpected(c.error());
    fresh = read_state(c->bytes, c->identity, display_, old.get());
    if (c->bytes.cut_short()) return base::io_error(IoErrorKind::InvalidData, cut_short_text(display_));
    if (fresh) fresh->first.allow_from(nullptr);
  } else {
    // The parent first (its lock after ours), then this archive's member of
    // whatever reading the parent holds now, unless it is the one read last.
    using Read = std::pair<ZipState, std::optional<ZipDiff>>;
    auto from_parent = [&](const auto& parent, const Path& member) -> IoResult<std::optional<Read>> {
      if (auto up = parent->reload(); !up) return std::unexpected(up.error());
      auto reading = parent->state();
      // Goes by the parent's reading, not by the member: when the parent was read anew, this
      // member is read again even if its own bytes stayed the same.
      if (same_reading(old->parent_reading, reading)) return std::nullopt;
      resolves_.fetch_add(1, std::memory_order_relaxed);
      auto c = parent->open_content_in(*reading, member);
      if (!c) return std::unexpected(c.error());
      auto st = read_state(c->bytes, std::nullopt, display_, old.get());
      if (!st) return std::unexpected(st.error());
      st->first.parent_reading = reading;
      if constexpr (std::is_same_v<std::decay_t<decltype(*parent)>, ZipFs>) {
        st->first.allow_from(reading.get());
      } else {
        st->first.allow_from(nullptr);  // in a revision: outermost
      }
      return std::optional<Read>(*std::move(st));
    };
    auto got = [&] {
      if (auto* a = std::get_if<ZipSource::Archive>(&source_.value)) return from_parent(a->parent, a->member);
      auto& r = std::get<ZipSource::Revision>(source_.value);
      return from_parent(r.parent, r.member);
    }();
    if (!got) return std::unexpected(got.error());
    // The outer result carries errors; an empty value inside it says that the parent still holds
    // the reading used last time.
    if (!*got) return std::nullopt;
    fresh = std::move(**got);
  }
  if (!fresh) return std::unexpected(fresh.error());
  auto next = std::make_shared<const ZipState>(std::move(fresh->first));
  // A patched reading brings its difference along. When the tables were rebuilt, the two readings
  // are compared in full, which must happen before `old` is given away below.
  ZipDiff diff = fresh->second ? *std::move(fresh->second) : ZipDiff::between(*old, *next);
  state_.store(next);
  swaps_.fetch_add(1, std::memory_order_relaxed);
  if (replaced != nullptr) {
    *replaced = std::move(old);
  } else {
    // A whole reading takes a while to free; the caller need not wait for it.
    base::Pool::shared().spawn([old = std::move(old)] {});
  }
  return diff;
}

void ZipFs::refresh(const Path& root, SideId side, const FsEventSender& sender,
                    std::shared_ptr<const ZipState>& reported) const {
  std::shared_ptr<const ZipState> replaced;
  auto diff = reload_from(&replaced);
  // Sends nothing and leaves `reported` as it was, so the next successful refresh still starts
  // from what this watcher was last told.
  if (!diff) return;
  std::shared_ptr<const ZipState> now = state();
  if (now == reported) return;
  // Whoever swapped the new reading in (a nested archive's reload, another
  // watcher), this watcher hears of it once.
  ZipDiff told = *diff && replaced == reported ? **std::move(diff) : ZipDiff::between(*reported, *now);
  reported = std::move(now);
  told.send(root, side, sender);
}

ReloadCounts ZipFs::reload_counts() const {
  // The three counters are read one after the other, so the numbers may not belong to a single
  // moment while a reload is running.
  return ReloadCounts{.quick_tests = quick_tests_.load(std::memory_order_relaxed),
                      .resolves = resolves_.load(std::memory_order_relaxed),
                      .swaps = swaps_.load(std::memory_order_relaxed)};
}

ZipDiff ZipDiff::between(const ZipState& old_state, const ZipState& new_state) {
  ZipDiff out;
  // Links are compared as files are: their size and CRC-32 cover the target.
  static_cast<ChangeList&>(out) =
      ChangeList::of_tables(old_state.entries, new_state.entries, [](const ZipEntry& a, const ZipEntry& b) {
        // The same two fields as in patched. They have to stay in step, or what counts as modified
        // would depend on which way the new reading was built.
        return a.size != b.size || a.crc32 != b.crc32;
      });
  return out;
}

std::optional<WatchTargets> ZipFs::watch_targets() const {
  const ZipFs* outer = this;
  while (auto* a = std::get_if<ZipSource::Archive>(&outer->source_.value)) outer = a->parent.get();
  if (auto* r = std::get_if<ZipSource::Revision>(&outer->source_.value)) return r->parent->watch_targets();
  const fs::path& path = std::get<ZipSource::Host>(outer->source_.value).path;
  // Names the folder and not the file, so a replacement put there under the archive's name can be
  // noticed too. A bare file name has an empty parent path, which stands for the current folder.
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return WatchTargets{.folders = {{folder, false}}, .label = lossy_text(path.native())};
}

WatchGuardBox ZipFs::watch(const Path& root, SideId side, const FsEventSender& sender) const {
  return detail::watch_provider<ZipFs, ZipState>(*this, watch_targets(), root, side, sender);
}

WatchGuardBox ZipFs::watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const {
  auto targets = watch_targets();
  // Without targets there is nothing to observe, as with a fixed revision, and the caller gets a
  // null guard.
  if (!targets) return nullptr;
  return folder_hub_.subscribe(*targets, folder, side, sender);
}

// The one answer of all the writing operations below. They ignore their arguments, so a path that
// does not exist gets this refusal as well and not a NotFound error.
IoResult<void> ZipFs::read_only() const {
  return base::io_error(IoErrorKind::Unsupported, fmt::format("{} is an archive; it is read-only", display_));
}
IoResult<void> ZipFs::write_file(const Path&, const WriteContent&) const { return read_only(); }
IoResult<void> ZipFs::write_file_unsynced(const Path&, const WriteContent&) const { return read_only(); }
IoResult<void> ZipFs::copy_file(const Path&, const Path&) const { return read_only(); }
IoResult<void> ZipFs::remove_file(const Path&) const { return read_only(); }
IoResult<void> ZipFs::rename(const Path&, const Path&) const { return read_only(); }
IoResult<void> ZipFs::untrash(const Path&, const Path&) const { return read_only(); }

}  // namespace quibra::core::vfs::zip
