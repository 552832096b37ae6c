#include "runner/row_pattern.h"

#include <utility>

namespace corvane::runner {

namespace {

using ByteClass = RowPattern::ByteClass;
using Op = RowPattern::Op;
using Step = RowPattern::Step;

constexpr int kUnbounded = -1;

// A pattern that cannot be compiled: the reason, one line.
struct Refused {
  std::string reason;
};

bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

ByteClass Range(unsigned char first, unsigned char last) {
  ByteClass set;
  for (unsigned c = first; c <= last; ++c) set.set(c);
  return set;
}

ByteClass Digits() { return Range('0', '9'); }
ByteClass WordBytes() { return Range('a', 'z') | Range('A', 'Z') | Digits() | Range('_', '_'); }
ByteClass Blanks() { return Range(' ', ' ') | Range('\t', '\r'); }  // \t \n \v \f \r

bool IsSyntaxPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

struct Node {
  enum class Kind { kEmpty, kClass, kBegin, kEnd, kWordEdge, kNotWordEdge, kConcat, kAlt, kRepeat };
  Kind kind = Kind::kEmpty;
  int byte_class = 0;
  int min = 0;
  int max = 0;  // kUnbounded for no upper bound
  std::vector<Node> parts;
};

// Recursive descent over the pattern's text, into a tree; the recursion goes one level
// deeper only at a '(', and the number of open groups is capped.
class Parser {
 public:
  Parser(const std::string &text, std::vector<ByteClass> &classes)
      : text_(text), classes_(classes) {}

  Node Parse() {
    Node n = Alternation();
    if (at_ < text_.size()) throw Refused{"unmatched ')' at character " + std::to_string(at_ + 1)};
    return n;
  }

 private:
  bool More() const { return at_ < text_.size(); }
  char Peek() const { return text_[at_]; }

  Node Alternation() {
    Node first = Sequence();
    if (!More() || Peek() != '|') return first;
    Node alt;
    alt.kind = Node::Kind::kAlt;
    alt.parts.push_back(std::move(first));
    while (More() && Peek() == '|') {
      ++at_;
      alt.parts.push_back(Sequence());
    }
    return alt;
  }

  Node Sequence() {
    Node seq;
    seq.kind = Node::Kind::kConcat;
    while (More() && Peek() != '|' && Peek() != ')') seq.parts.push_back(Term());
    return seq;
  }

  Node Term() {
    Node atom = Atom();
    if (!More()) return atom;
    int min = 0;
    int max = 0;
    const char q = Peek();
    if (q == '*') {
      min = 0, max = kUnbounded;
    } else if (q == '+') {
      min = 1, max = kUnbounded;
    } else if (q == '?') {
      min = 0, max = 1;
    } else if (q == '{') {
      Count(min, max);
    } else {
      return atom;
    }
    if (atom.kind != Node::Kind::kClass && atom.kind != Node::Kind::kConcat &&
        atom.kind != Node::Kind::kAlt) {
      throw Refused{"nothing to repeat before " + Shown(q) + " at character " +
                    std::to_string(at_ + 1)};
    }
    if (q != '{') ++at_;
    if (More() && Peek() == '?') ++at_;  // lazy: the same rows match
    if (More() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{')) {
      throw Refused{"nothing to repeat before " + Shown(Peek()) + " at character " +
                    std::to_string(at_ + 1)};
    }
    Node repeat;
    repeat.kind = Node::Kind::kRepeat;
    repeat.min = min;
    repeat.max = max;
    repeat.parts.push_back(std::move(atom));
    return repeat;
  }

  // {n}, {n,} or {n,m}, at the '{'; leaves the position after the '}'.
  void Count(int &min, int &max) {
    const std::size_t open = at_;
    const auto bad = [&] {
      return Refused{"'{' at character " + std::to_string(open + 1) +
                     " starts a count such as {2} or {1,3} (\\{ for the brace itself)"};
    };
    ++at_;
    const auto number = [&] {
      if (!More() || Peek() < '0' || Peek() > '9') throw bad();
      long v = 0;
      while (More() && Peek() >= '0' && Peek() <= '9') {
        v = v * 10 + (Peek() - '0');
        if (v > kLargestPatternCount) {
          throw Refused{"a count is at most " + std::to_string(kLargestPatternCount) +
                        " (a row holds 16 characters)"};
        }
        ++at_;
      }
      return static_cast<int>(v);
    };
    min = number();
    max = min;
    if (More() && Peek() == ',') {
      ++at_;
      max = More() && Peek() == '}' ? kUnbounded : number();
    }
    if (!More() || Peek() != '}') throw bad();
    ++at_;
    if (max != kUnbounded && max < min) {
      throw Refused{"the count at character " + std::to_string(open + 1) + " is out of order"};
    }
  }

  Node ClassNode(const ByteClass &set) {
    Node n;
    n.kind = Node::Kind::kClass;
    n.byte_class = static_cast<int>(classes_.size());
    classes_.push_back(set);
    return n;
  }

  Node Atom() {
    const char c = Peek();
    Node n;
    switch (c) {
      case '(':
        return Group();
      case '[':
        return ClassNode(BracketClass());
      case '.':
        ++at_;
        return ClassNode(~(Range('\n', '\n') | Range('\r', '\r')));
      case '^':
        ++at_;
        n.kind = Node::Kind::kBegin;
        return n;
      case '$':
        ++at_;
        n.kind = Node::Kind::kEnd;
        return n;
      case '\\':
        return Escape();
      case '*':
      case '+':
      case '?':
      case '{':
        throw Refused{"nothing to repeat before " + Shown(c) + " at character " +
                      std::to_string(at_ + 1)};
      default:
        ++at_;
        return ClassNode(Range(static_cast<unsigned char>(c), static_cast<unsigned char>(c)));
    }
  }

  Node Group() {
    const std::size_t open = at_;
    ++at_;
    if (More() && Peek() == '?') {
      if (at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
        at_ += 2;
      } else {
        throw Refused{"lookahead and lookbehind ((?= (?! (?<) are not supported"};
      }
    }
    if (++depth_ > kDeepestPattern) {
      throw Refused{"more than " + std::to_string(kDeepestPattern) + " groups inside groups"};
    }
    Node inner = Alternation();
    --depth_;
    if (!More() || Peek() != ')') {
      throw Refused{"the group at character " + std::to_string(open + 1) + " has no ')'"};
    }
    ++at_;
    // A group is a sequence, so that a quantifier after it repeats all of it.
    if (inner.kind != Node::Kind::kConcat && inner.kind != Node::Kind::kAlt) {
      Node seq;
      seq.kind = Node::Kind::kConcat;
      seq.parts.push_back(std::move(inner));
      return seq;
    }
    return inner;
  }

  // After a backslash: what stands for one byte or a set of them, or false when the escape
  // is an assertion (outside a class) and `assertion` was set.
  bool EscapedSet(bool in_class, ByteClass &set, Node::Kind *assertion) {
    if (!More()) throw Refused{"the pattern ends in a backslash"};
    const char e = Peek();
    ++at_;
    switch (e) {
      case 'd':
        set = Digits();
        return true;
      case 'D':
        set = ~Digits();
        return true;
      case 'w':
        set = WordBytes();
        return true;
      case 'W':
        set = ~WordBytes();
        return true;
      case 's':
        set = Blanks();
        return true;
      case 'S':
        set = ~Blanks();
        return true;
      case 't':
        set = Range('\t', '\t');
        return true;
      case 'n':
        set = Range('\n', '\n');
        return true;
      case 'r':
        set = Range('\r', '\r');
        return true;
      case 'f':
        set = Range('\f', '\f');
        return true;
      case 'v':
        set = Range('\v', '\v');
        return true;
      case '0':
        set = Range(0, 0);
        return true;
      case 'x': {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
          const char h = More() ? Peek() : '\0';
          int d;
          if (h >= '0' && h <= '9') {
            d = h - '0';
          } else if (h >= 'a' && h <= 'f') {
            d = h - 'a' + 10;
          } else if (h >= 'A' && h <= 'F') {
            d = h - 'A' + 10;
          } else {
            throw Refused{"\\x takes two hex digits"};
          }
          v = v * 16 + d;
          ++at_;
        }
        set = Range(static_cast<unsigned char>(v), static_cast<unsigned char>(v));
        return true;
      }
      case 'b':
        if (in_class) {
          set = Range('\b', '\b');
          return true;
        }
        *assertion = Node::Kind::kWordEdge;
        return false;
      case 'B':
        if (!in_class) {
          *assertion = Node::Kind::kNotWordEdge;
          return false;
        }
        break;
      default:
        if (e >= '1' && e <= '9') throw Refused{"back-references (\\1 to \\9) are not supported"};
        if (IsSyntaxPunctuation(e)) {
          set = Range(static_cast<unsigned char>(e), static_cast<unsigned char>(e));
          return true;
        }
        break;
    }
    const auto byte = static_cast<unsigned char>(e);
    if (byte > 0x20 && byte < 0x7F) throw Refused{"unknown escape \\" + std::string(1, e)};
    throw Refused{"a backslash before " + Shown(e) + ", which is no escape"};
  }

  Node Escape() {
    ++at_;
    ByteClass set;
    Node::Kind assertion = Node::Kind::kEmpty;
    if (EscapedSet(false, set, &assertion)) return ClassNode(set);
    Node n;
    n.kind = assertion;
    return n;
  }

  // One member of a bracket class: a byte (true, with `byte`), or a set (\d, \w, \s).
  bool ClassMember(ByteClass &set, unsigned char &byte) {
    const char c = Peek();
    if (c != '\\') {
      ++at_;
      byte = static_cast<unsigned char>(c);
      set = Range(byte, byte);
      return true;
    }
    ++at_;
    EscapedSet(true, set, nullptr);
    if (set.count() != 1) return false;
    for (unsigned v = 0; v < 256; ++v) {
      if (set.test(v)) byte = static_cast<unsigned char>(v);
    }
    return true;
  }

  ByteClass BracketClass() {
    const std::size_t open = at_;
    ++at_;
    bool negated = false;
    if (More() && Peek() == '^') {
      negated = true;
      ++at_;
    }
    ByteClass set;
    for (;;) {
      if (!More()) {
        throw Refused{"the class at character " + std::to_string(open + 1) + " has no ']'"};
      }
      if (Peek() == ']') {
        ++at_;
        break;
      }
      ByteClass first;
      unsigned char low = 0;
      const bool single = ClassMember(first, low);
      if (single && More() && Peek() == '-' && at_ + 1 < text_.size() && text_[at_ + 1] != ']') {
        ++at_;
        ByteClass second;
        unsigned char high = 0;
        if (!ClassMember(second, high)) {
          throw Refused{"a range in the class at character " + std::to_string(open + 1) +
                        " ends in a set such as \\d"};
        }
        if (high < low) {
          throw Refused{"the range " + Shown(static_cast<char>(low)) + "-" +
                        Shown(static_cast<char>(high)) + " is out of order"};
        }
        set |= Range(low, high);
      } else {
        set |= first;
      }
    }
    return negated ? ~set : set;
  }

  const std::string &text_;
  std::vector<ByteClass> &classes_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

// The tree as a program of steps for the automaton, counts written out.
class Emitter {
 public:
  explicit Emitter(std::vector<Step> &program) : program_(program) {}

  void Emit(const Node &n) {
    switch (n.kind) {
      case Node::Kind::kEmpty:
        break;
      case Node::Kind::kClass:
        Push({Op::kByte, n.byte_class});
        break;
      case Node::Kind::kBegin:
        Push({Op::kBegin});
        break;
      case Node::Kind::kEnd:
        Push({Op::kEnd});
        break;
      case Node::Kind::kWordEdge:
        Push({Op::kWordEdge});
        break;
      case Node::Kind::kNotWordEdge:
        Push({Op::kNotWordEdge});
        break;
      case Node::Kind::kConcat:
        for (const Node &part : n.parts) Emit(part);
        break;
      case Node::Kind::kAlt: {
        std::vector<int> ends;
        for (std::size_t i = 0; i + 1 < n.parts.size(); ++i) {
          const int split = Push({Op::kSplit, Here() + 1});
          Emit(n.parts[i]);
          ends.push_back(Push({Op::kJump}));
          program_[split].y = Here();
        }
        Emit(n.parts.back());
        for (int e : ends) program_[e].x = Here();
        break;
      }
      case Node::Kind::kRepeat: {
        const Node &body = n.parts.front();
        for (int i = 0; i < n.min; ++i) Emit(body);
        if (n.max == kUnbounded) {
          const int loop = Push({Op::kSplit, Here() + 1});
          Emit(body);
          Push({Op::kJump, loop});
          program_[loop].y = Here();
        } else {
          std::vector<int> skips;
          for (int i = n.min; i < n.max; ++i) {
            skips.push_back(Push({Op::kSplit, Here() + 1}));
            Emit(body);
          }
          for (int s : skips) program_[s].y = Here();
        }
        break;
      }
    }
  }

  int Push(Step step) {
    if (program_.size() >= kLargestPatternProgram) {
      throw Refused{"the pattern is too large once its counts are written out (more than " +
                    std::to_string(kLargestPatternProgram) + " steps)"};
    }
    program_.push_back(step);
    return static_cast<int>(program_.size()) - 1;
  }
  int Here() const { return static_cast<int>(program_.size()); }

 private:
  std::vector<Step> &program_;
};

}  // namespace

std::shared_ptr<const RowPattern> RowPattern::Compile(const std::string &text, std::string *error) {
  if (text.size() > kLongestPattern) {
    *error = "a pattern is at most " + std::to_string(kLongestPattern) + " characters; this has " +
             std::to_string(text.size());
    return nullptr;
  }
  std::vector<ByteClass> classes;
  std::vector<Step> program;
  try {
    const Node tree = Parser(text, classes).Parse();
    Emitter emitter(program);
    emitter.Emit(tree);
    emitter.Push({Op::kMatch});
  } catch (const Refused &refused) {
    *error = refused.reason;
    return nullptr;
  }
  return std::shared_ptr<const RowPattern>(new RowPattern(std::move(program), std::move(classes)));
}

// Adds `start` and every step reachable from it without reading a byte to `states` (only the
// steps that read one are kept), each once per position; sets `matched` when the end is
// among them.
void RowPattern::AddState(std::vector<int> &states, std::vector<unsigned> &mark, unsigned stamp,
                          int start, const std::string &row, std::size_t at, bool &matched,
                          std::vector<int> &stack) const {
  const auto word_before = [&] {
    return at > 0 && IsWordByte(static_cast<unsigned char>(row[at - 1]));
  };
  const auto word_after = [&] {
    return at < row.size() && IsWordByte(static_cast<unsigned char>(row[at]));
  };
  stack.clear();
  stack.push_back(start);
  while (!stack.empty()) {
    const int pc = stack.back();
    stack.pop_back();
    if (mark[static_cast<std::size_t>(pc)] == stamp) continue;
    mark[static_cast<std::size_t>(pc)] = stamp;
    const Step &step = program_[static_cast<std::size_t>(pc)];
    switch (step.op) {
      case Op::kByte:
        states.push_back(pc);
        break;
      case Op::kMatch:
        matched = true;
        return;
      case Op::kJump:
        stack.push_back(step.x);
        break;
      case Op::kSplit:
        stack.push_back(step.y);
        stack.push_back(step.x);
        break;
      case Op::kBegin:
        if (at == 0) stack.push_back(pc + 1);
        break;
      case Op::kEnd:
        if (at == row.size()) stack.push_back(pc + 1);
        break;
      case Op::kWordEdge:
        if (word_before() != word_after()) stack.push_back(pc + 1);
        break;
      case Op::kNotWordEdge:
        if (word_before() == word_after()) stack.push_back(pc + 1);
        break;
    }
  }
}

bool RowPattern::FoundIn(const std::string &row) const {
  std::vector<int> current;
  std::vector<int> next;
  std::vector<int> stack;
  std::vector<unsigned> mark(program_.size(), 0);
  bool matched = false;
  for (std::size_t at = 0;; ++at) {
    // A match may start at any position: the first step joins the states at each one.
    const auto stamp = static_cast<unsigned>(at + 1);
    AddState(current, mark, stamp, 0, row, at, matched, stack);
    if (matched) return true;
    if (at == row.size()) return false;
    const auto byte = static_cast<unsigned char>(row[at]);
    next.clear();
    for (const int pc : current) {
      const Step &step = program_[static_cast<std::size_t>(pc)];
      if (!classes_[static_cast<std::size_t>(step.x)].test(byte)) continue;
      AddState(next, mark, stamp + 1, pc + 1, row, at + 1, matched, stack);
      if (matched) return true;
    }
    std::swap(current, next);
  }
}

}  // namespace corvane::runner
