// Parses the matcher's subset of regular-expression syntax into a tree,
// refusing everything else with an error that says what and where.
#include "match/regex_parse.h"

#include "base/format.h"

namespace navo::regex_syntax {

namespace {

// Repetition counts above this are refused, as RE2 does.
constexpr int kMaxRepeat = 1000;
constexpr int kMaxDepth = 64;

ByteSet digits() {
  ByteSet s;
  for (int c = '0'; c <= '9'; ++c) s.set(c);
  return s;
}

ByteSet spaces() {
  ByteSet s;
  for (int c : {' ', '\t', '\n', '\f', '\r'}) s.set(c);
  return s;
}

bool isPunct(unsigned char c) {
  return c > 32 && c < 127 && !(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') &&
         !(c >= 'a' && c <= 'z');
}

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  Result<Node> parse() {
    Node root = TRY(parseConcat(0));
    if (i_ < p_.size()) return bad("unexpected )");
    return root;
  }

 private:
  std::unexpected<Error> bad(std::string_view what) const {
    return failf("unsupported pattern %q: %s at byte %d", p_, what, i_);
  }

  bool more() const { return i_ < p_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(p_[i_]); }

  // Items up to the end of the pattern or a closing parenthesis (left unread).
  Result<Node> parseConcat(int depth) {
    Node seq;
    while (more() && peek() != ')') {
      const unsigned char c = peek();
      Node atom;
      bool quantifiable = true;
      switch (c) {
        case '^': ++i_; atom.kind = Node::Begin; quantifiable = false; break;
        case '$': ++i_; atom.kind = Node::End; quantifiable = false; break;
        case '(': {
          if (depth + 1 > kMaxDepth) return bad("groups nested too deeply");
          ++i_;
          if (more() && peek() == '?') return bad("group flags are not supported");
          atom = TRY(parseConcat(depth + 1));
          if (!more()) return bad("missing )");
          ++i_;
          break;
        }
        case '[': atom.kind = Node::Set; atom.set = TRY(parseClass()); break;
        case '\\': atom.kind = Node::Set; atom.set = TRY(parseEscape()); break;
        case '?': case '*': case '{': return bad("missing argument to repetition operator");
        case '+': return bad("the + operator is not supported");
        case '|': return bad("alternation (|) is not supported");
        case '.': return bad("the . operator is not supported");
        case ']': case '}': return bad("unescaped closing bracket");
        default:
          if (c >= 0x80) return bad("only ASCII patterns are supported");
          ++i_;
          atom.kind = Node::Set;
          atom.set.set(c);
      }
      if (more() && (peek() == '?' || peek() == '*' || peek() == '{' || peek() == '+')) {
        if (!quantifiable) return bad("missing argument to repetition operator");
        int min = 0, max = 0;
        TRY(parseQuantifier(min, max));
        if (more() && (peek() == '?' || peek() == '*' || peek() == '{' || peek() == '+'))
          return bad("repeated repetition operator");
        Node rep;
        rep.kind = Node::Repeat;
        rep.min = min;
        rep.max = max;
        rep.kids.push_back(std::move(atom));
        atom = std::move(rep);
      }
      seq.kids.push_back(std::move(atom));
    }
    return seq;
  }

  Result<> parseQuantifier(int& min, int& max) {
    const unsigned char c = peek();
    if (c == '+') return bad("the + operator is not supported");
    ++i_;
    if (c == '?') { min = 0; max = 1; return {}; }
    if (c == '*') { min = 0; max = -1; return {}; }
    const std::size_t open = i_ - 1;
    if (!readCount(min)) return badAt(open, "invalid repetition");
    max = min;
    if (more() && peek() == ',') {
      ++i_;
      if (!more() || peek() == '}') return badAt(open, "open-ended {m,} repetition is not supported");
      if (!readCount(max)) return badAt(open, "invalid repetition");
    }
    if (!more() || peek() != '}') return badAt(open, "invalid repetition");
    ++i_;
    if (max < min) return badAt(open, "invalid repetition range");
    return {};
  }

  std::unexpected<Error> badAt(std::size_t at, std::string_view what) {
    i_ = at;
    return bad(what);
  }

  // A count written with a leading zero ("{00}", "{01}") is refused: other
  // engines read such a brace as literal text, so no meaning is safe.
  bool readCount(int& out) {
    const std::size_t start = i_;
    if (i_ + 1 < p_.size() && p_[i_] == '0' && p_[i_ + 1] >= '0' &&
        p_[i_ + 1] <= '9')
      return false;
    long v = 0;
    while (more() && peek() >= '0' && peek() <= '9') {
      v = v * 10 + (peek() - '0');
      if (v > kMaxRepeat) return false;
      ++i_;
    }
    out = static_cast<int>(v);
    return i_ > start;
  }

  // At a backslash: \d, \s, or an escaped punctuation character.
  Result<ByteSet> parseEscape() {
    ++i_;
    if (!more()) return bad("trailing backslash");
    const unsigned char c = peek();
    ++i_;
    if (c == 'd') return digits();
    if (c == 's') return spaces();
    if (isPunct(c)) {
      ByteSet s;
      s.set(c);
      return s;
    }
    --i_;
    return bad(format("unsupported escape \\%s", std::string_view(p_.data() + i_, 1)));
  }

  // At '[': single bytes, ranges a-z, \d, \s and escaped punctuation, up to ']'.
  Result<ByteSet> parseClass() {
    const std::size_t open = i_;
    ++i_;
    if (more() && peek() == '^') return bad("negated classes are not supported");
    ByteSet set;
    bool any = false;
    while (true) {
      if (!more()) return badAt(open, "missing ]");
      unsigned char c = peek();
      if (c == ']') {
        if (!any) return bad("empty class");
        ++i_;
        return set;
      }
      if (c == '[') return bad("unescaped [ inside a class");
      if (c >= 0x80) return bad("only ASCII patterns are supported");
      unsigned char lo;
      if (c == '\\') {
        const std::size_t at = i_;
        ByteSet e = TRY(parseEscape());
        if (e.count() != 1) {
          set |= e;
          any = true;
          if (more() && peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']')
            return badAt(at, "invalid class range");
          continue;
        }
        lo = static_cast<unsigned char>(p_[i_ - 1]);
      } else {
        lo = c;
        ++i_;
      }
      unsigned char hi = lo;
      if (more() && peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        const std::size_t dash = i_;
        ++i_;
        const unsigned char h = peek();
        if (h == '\\') {
          ByteSet e = TRY(parseEscape());
          if (e.count() != 1) return badAt(dash, "invalid class range");
          hi = static_cast<unsigned char>(p_[i_ - 1]);
        } else if (h == '[' || h >= 0x80) {
          return bad("invalid class range");
        } else {
          hi = h;
          ++i_;
        }
        if (hi < lo) return badAt(dash, "invalid class range");
      }
      for (int b = lo; b <= hi; ++b) set.set(b);
      any = true;
    }
  }

  std::string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

Result<Node> parse(std::string_view pattern) { return Parser(pattern).parse(); }

}  // namespace navo::regex_syntax
