#include "structs/entry_index.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>
#include <string>

namespace vantrel::apmfeed {
namespace {

struct Entry {
  std::string key;
  std::uint64_t keyHash = 0;
  std::string_view keyText() const { return key; }
};

// Random inserts and erases against a plain map. Hashes are drawn from five values that land on
// the last slots of any table, so that runs of collisions wrap around its end and erasing must
// shift slots back across it; and from the whole range, as real hashes are.
TEST(EntryIndexTest, FindsWhatAMapFindsThroughCollisionsWrapsAndErasures) {
  for (const bool crowded : {true, false}) {
    SCOPED_TRACE(crowded);
    std::mt19937_64 random(7);
    std::list<Entry> entries;
    std::map<std::string, Entry*> model;
    EntryIndex<Entry> index;
    const auto hashFor = [&](const std::string& key) {
      return crowded ? ~std::uint64_t{0} - EntryIndex<Entry>::hashOf(key) % 5 : EntryIndex<Entry>::hashOf(key);
    };
    for (int step = 0; step < 20'000; ++step) {
      const std::string key = std::to_string(random() % 300);
      const std::uint64_t hash = hashFor(key);
      const auto known = model.find(key);
      ASSERT_EQ(index.find(key, hash), known == model.end() ? nullptr : known->second) << step;
      if (known == model.end()) {
        entries.push_back(Entry{key, hash});
        index.insert(&entries.back());
        model.emplace(key, &entries.back());
      } else if (random() % 2 == 0) {
        index.erase(known->second);
        model.erase(known);
      }
      ASSERT_EQ(index.size(), model.size());
    }
    for (const auto& [key, entry] : model) EXPECT_EQ(index.find(key, hashFor(key)), entry) << key;
    EXPECT_EQ(index.find("absent", hashFor("absent")), nullptr);
  }
}

} // namespace
} // namespace vantrel::apmfeed
