// Build-time generator of the initial subscriber database shipped with the
// server package. Runs on the build host. The output depends only on the
// record count, so every build produces the same bytes.
//
//   gendb OUT.dat OUT.idx RECORDS
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tsbase_format.h"

namespace {

// splitmix64: small, fast and the same on every host.
class Random {
 public:
  // The same seed always gives the same sequence, which keeps the output identical between builds.
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces the next value modulo n, giving 0 to n-1. n must not be 0.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  template <class T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    // Picks an element through below, with the array size as the range.
    return a[below(N)];
  }

 private:
  std::uint64_t s_;
};

const char* const kSurnames[] = {
    "Ivanov",   "Petrov",   "Sidorov",  "Smirnov",  "Kuznetsov", "Popov",    "Vasiliev",
    "Sokolov",  "Mikhailov", "Novikov", "Fedorov",  "Morozov",   "Volkov",   "Alekseev",
    "Lebedev",  "Semenov",  "Egorov",   "Pavlov",   "Kozlov",    "Stepanov", "Nikolaev",
    "Orlov",    "Andreev",  "Makarov",  "Nikitin",  "Zakharov",  "Zaitsev",  "Soloviev",
    "Borisov",  "Yakovlev", "Grigoriev", "Romanov", "Vorobiev",  "Sergeev",  "Kuzmin"};
const char* const kGiven[] = {"Alexander", "Dmitry", "Maxim",  "Sergey", "Andrey", "Alexey",
                              "Artem",     "Ilya",   "Kirill", "Mikhail", "Nikita", "Anna",
                              "Maria",     "Elena",  "Olga",   "Tatiana", "Natalia", "Irina",
                              "Svetlana",  "Ekaterina", "Yulia", "Oksana", "Pavel",  "Roman"};
const char* const kCities[] = {"Moscow",    "Saint Petersburg", "Novosibirsk", "Yekaterinburg",
                               "Kazan",     "Nizhny Novgorod", "Chelyabinsk", "Samara",
                               "Omsk",      "Rostov-on-Don",   "Ufa",         "Krasnoyarsk",
                               "Voronezh",  "Perm",            "Volgograd",   "Tver"};
// Five of the thirteen entries are empty, so about 5 in 13 records get no note.
const char* const kNotes[] = {
    "",
    "",
    "",
    "",
    "",
    "Paperless invoice requested",
    "Corporate contract, monthly settlement",
    "Number ported from another operator",
    "Call before visiting, office hours only",
    "Second line reserved for fax",
    "Pays by bank transfer, reference in purpose field",
    "Temporary suspension during the summer season",
    "Priority repair: medical equipment on the line"};

// Zero-fills the field and copies at most size-1 bytes, so the field always ends in NUL. For an
// 8-byte field, "Ivanov Anna" is stored as "Ivanov " and a NUL.
void copyField(char* dst, std::size_t size, const std::string& s) {
  std::memset(dst, 0, size);
  std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gendb OUT.dat OUT.idx RECORDS\n");
    return 2;
  }
  // A non-numeric argument parses as 0 and is rejected below. The upper bound keeps the count
  // within the header's 32-bit field.
  const long count = std::strtol(argv[3], nullptr, 10);
  if (count <= 0 || count > 10000000) {
    std::fprintf(stderr, "gendb: bad record count %s\n", argv[3]);
    return 2;
  }

  // Every record draws from this one stream in a fixed order. Changing which values are drawn, or
  // their order, changes every later record.
  Random rnd(20000101);
  std::vector<tsbase::Record> records(static_cast<std::size_t>(count));
  std::uint32_t id = 100000;
  for (auto& r : records) {
    // Zeroes every byte, including any padding, so the file and its CRC have the same bytes on
    // each run.
    std::memset(&r, 0, sizeof r);
    // Each id grows by 1 to 3, so ids strictly increase and are unique. The first one is 100001 to
    // 100003.
    id += 1 + rnd.below(3);
    r.id = id;
    // Bit 1 is always set. Bit 2 is set for about 1 record in 20 and bit 4 for about 1 in 8.
    r.flags = 1u | (rnd.below(20) == 0 ? 2u : 0u) | (rnd.below(8) == 0 ? 4u : 0u);
    // Gives a range of -50000 to 449999.
    r.balanceCents = static_cast<std::int64_t>(rnd.below(500000)) - 50000;
    r.openedDay = 3000 + rnd.below(4000);
    r.tariff = 1 + rnd.below(6);
    copyField(r.name, sizeof r.name, std::string(rnd.pick(kSurnames)) + " " + rnd.pick(kGiven));
    copyField(r.city, sizeof r.city, rnd.pick(kCities));
    char phone[24];
    // The first group is 900 to 999. The widest result has 16 characters and fits the 24-byte
    // buffer.
    std::snprintf(phone, sizeof phone, "+7 %03u %03u-%02u-%02u", 900 + rnd.below(100),
                  rnd.below(1000), rnd.below(100), rnd.below(100));
    copyField(r.phone, sizeof r.phone, phone);
    copyField(r.note, sizeof r.note, rnd.pick(kNotes));
  }

  tsbase::Header h{};
  std::memcpy(h.magic, tsbase::kMagic, sizeof h.magic);
  h.format = tsbase::kFormat;
  h.recordSize = sizeof(tsbase::Record);
  h.recordCount = static_cast<std::uint32_t>(count);
  h.recordsCrc = tsbase::crc32(0, records.data(), records.size() * sizeof(tsbase::Record));
  h.createdDay = 9000;

  std::vector<tsbase::IndexEntry> index(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    index[i] = {tsbase::nameHash(records[i].name, sizeof records[i].name),
                static_cast<std::uint32_t>(i)};
  // stable_sort keeps records with equal hashes in record order, so the index bytes are the same
  // every run.
  std::stable_sort(index.begin(), index.end(),
                   [](const auto& a, const auto& b) { return a.nameHash < b.nameHash; });
  tsbase::IndexHeader ih{};
  std::memcpy(ih.magic, tsbase::kIndexMagic, sizeof ih.magic);
  ih.entryCount = static_cast<std::uint32_t>(index.size());
  ih.baseCrc = h.recordsCrc;

  std::ofstream dat(argv[1], std::ios::binary | std::ios::trunc);
  dat.write(reinterpret_cast<const char*>(&h), sizeof h);
  dat.write(reinterpret_cast<const char*>(records.data()),
            static_cast<std::streamsize>(records.size() * sizeof(tsbase::Record)));
  std::ofstream idx(argv[2], std::ios::binary | std::ios::trunc);
  idx.write(reinterpret_cast<const char*>(&ih), sizeof ih);
  idx.write(reinterpret_cast<const char*>(index.data()),
            static_cast<std::streamsize>(index.size() * sizeof(tsbase::IndexEntry)));
  // A failed open or write leaves the stream failed, so flush reports it here and the tool exits
  // with 1.
  if (!dat.flush() || !idx.flush()) {
    std::fprintf(stderr, "gendb: cannot write the output files\n");
    return 1;
  }
  return 0;
}
