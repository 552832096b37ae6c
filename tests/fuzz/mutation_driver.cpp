// A small, seeded stand-in for libFuzzer's driver, for compilers without it (GCC): runs a
// fuzz target (LLVMFuzzerTestOneInput) on every input of its corpus, then on a fixed number
// of mutations of them, the same ones for the same seed. It takes libFuzzer's own options,
//
//   fuzz_TARGET [-runs=N] [-seed=S] [-max_len=L] [CORPUS_FILE_OR_DIRECTORY...]
//
// so that the CI's bounded run and a long run by hand read alike. A target that crashes ends
// the run under the sanitizers' report; the input that did it is left in ./crash-input.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Seeds a target may offer beside its corpus files (libFuzzer runs take a corpus directory).
extern "C" void CorvaneFuzzSeeds(std::vector<std::vector<std::uint8_t>> *seeds)
    __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Input = std::vector<std::uint8_t>;

// The input being run, kept where a dying process can still write it out.
const Input *g_current = nullptr;

void SaveCurrentInput() {
  if (g_current == nullptr) return;
  if (FILE *f = std::fopen("crash-input", "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "fuzz: the input is in ./crash-input (%zu bytes)\n", g_current->size());
  }
  g_current = nullptr;
}

void OnAbort(int signal_number) {
  SaveCurrentInput();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void Run(const Input &input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_current = nullptr;
}

void AddFile(const std::filesystem::path &path, std::vector<Input> &corpus) {
  std::ifstream in(path, std::ios::binary);
  corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The words of the corpus (split at blanks and line ends), for mutations that insert a
// whole keyword or value where a bit flip would take thousands of tries.
std::vector<Input> Words(const std::vector<Input> &corpus) {
  std::vector<Input> words;
  for (const Input &input : corpus) {
    Input word;
    for (std::uint8_t c : input) {
      if (c == ' ' || c == '\n' || c == '\t') {
        if (!word.empty() && word.size() <= 32) words.push_back(word);
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (!word.empty() && word.size() <= 32) words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::size_t max_len, const std::vector<Input> &corpus)
      : random_(seed), max_len_(max_len), corpus_(corpus), words_(Words(corpus)) {}

  Input Next() {
    Input input = corpus_.empty() ? Input{} : corpus_[Pick(corpus_.size())];
    const int steps = 1 + static_cast<int>(Pick(4));
    for (int i = 0; i < steps; ++i) Mutate(input);
    if (input.size() > max_len_) input.resize(max_len_);
    return input;
  }

 private:
  std::size_t Pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::uint8_t Byte() {
    static const std::uint8_t kSpecial[] = {'\n', '"', ' ', '#', '\\', '\t', '\r', '0',  '9',
                                            '-',  '.', 'e', 'V', 's',  'x',  0,    0xFF, 0x80};
    if (Pick(2) == 0) return kSpecial[Pick(sizeof kSpecial)];
    return static_cast<std::uint8_t>(Pick(256));
  }

  void Mutate(Input &in) {
    const std::size_t at = Pick(in.size() + 1);
    switch (Pick(7)) {
      case 0:  // flip a bit
        if (!in.empty()) in[Pick(in.size())] ^= static_cast<std::uint8_t>(1u << Pick(8));
        break;
      case 1:  // replace a byte
        if (!in.empty()) in[Pick(in.size())] = Byte();
        break;
      case 2:  // insert a few bytes
        for (std::size_t n = 1 + Pick(4); n > 0; --n) in.insert(in.begin() + at, Byte());
        break;
      case 3: {  // erase a stretch
        const std::size_t n = std::min(in.size() - std::min(at, in.size()), 1 + Pick(16));
        in.erase(in.begin() + at, in.begin() + at + n);
        break;
      }
      case 4: {  // repeat a stretch of the input elsewhere in it
        if (in.empty()) break;
        const std::size_t from = Pick(in.size());
        const std::size_t n = std::min(in.size() - from, 1 + Pick(64));
        const Input piece(in.begin() + from, in.begin() + from + n);
        in.insert(in.begin() + at, piece.begin(), piece.end());
        break;
      }
      case 5: {  // a word of the corpus
        if (words_.empty()) break;
        const Input &w = words_[Pick(words_.size())];
        in.insert(in.begin() + at, w.begin(), w.end());
        break;
      }
      default: {  // the tail of another input
        if (corpus_.empty()) break;
        const Input &other = corpus_[Pick(corpus_.size())];
        const std::size_t from = Pick(other.size() + 1);
        in.resize(at);
        in.insert(in.end(), other.begin() + from, other.end());
        break;
      }
    }
  }

  std::mt19937_64 random_;
  std::size_t max_len_;
  const std::vector<Input> &corpus_;
  std::vector<Input> words_;
};

bool Option(const char *arg, const char *name, std::uint64_t &value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  char *end = nullptr;
  value = std::strtoull(arg + n, &end, 10);
  if (end == arg + n || *end != '\0') {
    std::fprintf(stderr, "fuzz: %s takes a number\n", name);
    std::exit(2);
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::uint64_t runs = 10000, seed = 1, max_len = 4096;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    if (Option(argv[i], "-runs=", runs) || Option(argv[i], "-seed=", seed) ||
        Option(argv[i], "-max_len=", max_len)) {
      continue;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "fuzz: unknown option %s\n", argv[i]);
      return 2;
    }
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto &entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());  // the same order, so the same run
      for (const auto &file : files) AddFile(file, corpus);
    } else {
      AddFile(path, corpus);
    }
  }
  if (CorvaneFuzzSeeds != nullptr) CorvaneFuzzSeeds(&corpus);
  corpus.emplace_back();  // the empty input

  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SaveCurrentInput);
  // The sanitizers report memory errors themselves (and call back above); a target's own
  // check aborts.
  ::signal(SIGABRT, OnAbort);

  for (const Input &input : corpus) Run(input);
  Mutator mutator(seed, static_cast<std::size_t>(max_len), corpus);
  for (std::uint64_t i = 0; i < runs; ++i) Run(mutator.Next());
  std::printf("fuzz: %zu corpus inputs and %llu mutations (seed %llu) ran clean\n", corpus.size(),
              static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed));
  return 0;
}
