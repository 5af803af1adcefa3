// The linear-time matcher: parse into a small tree, emit Thompson NFA
// instructions, then build the whole DFA up front (immutable, so shared by
// every thread) unless it grows too large, in which case the NFA is simulated.
#include "match/regex.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/format.h"
#include "match/byte_run.h"
#include "match/regex_parse.h"

namespace navo {

using regex_syntax::ByteSet;
using regex_syntax::Node;

namespace {

constexpr std::size_t kMaxInsts = 20000;
constexpr std::size_t kMaxEmitSteps = 200000;
// Instruction visits allowed while building the DFA; past it, simulate. This
// also bounds the memory of the state sets (a set is never larger than the
// visits that made it).
constexpr std::size_t kDfaBuildBudget = std::size_t{1} << 22;

struct Inst {
  enum Op : std::uint8_t { Byte, Split, Jmp, Begin, End, Match } op;
  std::uint32_t x = 0;  // Byte, Begin, End, Jmp: next; Split: first branch
  std::uint32_t y = 0;  // Split: second branch
  std::uint32_t set = 0;  // Byte: index into the program's sets
};

}  // namespace

struct Regex::Program {
  std::vector<Inst> insts;
  std::vector<ByteSet> sets;
  std::uint32_t start = 0;
  bool emptyMatches = false;  // the empty text matches

  // The DFA, when built. A state is a row of `stride` entries: one per byte
  // class, holding the next state's row offset (state * stride) or kDead /
  // kAccept, then the index in `stays` of the bytes that keep the state where
  // it is (-1 when none do). Long runs of such bytes, like the data of a
  // graphic field, are then skipped without a transition per byte. A run
  // leaves out the stop bytes, so that matchUntilStop sees each of them.
  static constexpr std::int32_t kDead = -1;
  static constexpr std::int32_t kAccept = -2;
  bool dfa = false;
  std::uint8_t classOf[256] = {};
  std::uint32_t classCount = 0;
  std::uint32_t stride = 0;
  std::int32_t dfaStart = kDead;
  std::vector<std::int32_t> trans;
  std::vector<ByteRun> stays;              // one per state that has any
  std::vector<std::uint8_t> acceptsAtEnd;  // by state
  ByteSet stops;
};

namespace {

class Emitter {
 public:
  explicit Emitter(Regex::Program& p) : p_(p) {}

  bool emit(const Node& n) {
    // Copies of empty groups add no instructions, so count the steps too.
    if (++steps_ > kMaxEmitSteps) return false;
    switch (n.kind) {
      case Node::Set: {
        const auto it = std::find(p_.sets.begin(), p_.sets.end(), n.set);
        const auto set = static_cast<std::uint32_t>(it - p_.sets.begin());
        if (it == p_.sets.end()) p_.sets.push_back(n.set);
        return add({Inst::Byte, here() + 1, 0, set});
      }
      case Node::Begin: return add({Inst::Begin, here() + 1});
      case Node::End: return add({Inst::End, here() + 1});
      case Node::Concat:
        for (const Node& k : n.kids)
          if (!emit(k)) return false;
        return true;
      case Node::Repeat: return emitRepeat(n);
    }
    return false;
  }

  bool add(Inst i) {
    if (p_.insts.size() >= kMaxInsts) return false;
    p_.insts.push_back(i);
    return true;
  }
  std::uint32_t here() const { return static_cast<std::uint32_t>(p_.insts.size()); }

 private:
  bool emitRepeat(const Node& n) {
    const Node& kid = n.kids.front();
    for (int i = 0; i < n.min; ++i)
      if (!emit(kid)) return false;
    if (n.max < 0) {
      const std::uint32_t loop = here();
      if (!add({Inst::Split, loop + 1, 0})) return false;
      if (!emit(kid) || !add({Inst::Jmp, loop})) return false;
      p_.insts[loop].y = here();
      return true;
    }
    // Each optional copy may be skipped to the common end.
    std::vector<std::uint32_t> splits;
    for (int i = n.min; i < n.max; ++i) {
      splits.push_back(here());
      if (!add({Inst::Split, here() + 1, 0}) || !emit(kid)) return false;
    }
    for (std::uint32_t s : splits) p_.insts[s].y = here();
    return true;
  }

  Regex::Program& p_;
  std::size_t steps_ = 0;
};

// A set of instruction indices with O(1) insert, test and clear.
class SparseSet {
 public:
  explicit SparseSet(std::size_t n) : sparse_(n), dense_(n) {}
  bool insert(std::uint32_t v) {
    if (contains(v)) return false;
    sparse_[v] = size_;
    dense_[size_++] = v;
    return true;
  }
  bool contains(std::uint32_t v) const { return sparse_[v] < size_ && dense_[sparse_[v]] == v; }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const std::uint32_t* begin() const { return dense_.data(); }
  const std::uint32_t* end() const { return dense_.data() + size_; }

 private:
  std::vector<std::uint32_t> sparse_;
  std::vector<std::uint32_t> dense_;
  std::uint32_t size_ = 0;
};

// Follows empty moves from the seeds. `out` collects the byte-consuming
// instructions and, when not at the end, the pending $ checks; the result
// tells whether Match was reached. `seen` then holds every visit.
struct Closure {
  const Regex::Program& p;
  SparseSet seen;
  std::vector<std::uint32_t> stack;

  explicit Closure(const Regex::Program& prog) : p(prog), seen(prog.insts.size()) {}

  bool run(const std::vector<std::uint32_t>& seeds, bool atBegin, bool atEnd,
           std::vector<std::uint32_t>& out) {
    seen.clear();
    out.clear();
    bool matched = false;
    stack.assign(seeds.rbegin(), seeds.rend());
    while (!stack.empty()) {
      const std::uint32_t pc = stack.back();
      stack.pop_back();
      if (!seen.insert(pc)) continue;
      const Inst& in = p.insts[pc];
      switch (in.op) {
        case Inst::Byte: out.push_back(pc); break;
        case Inst::Split: stack.push_back(in.y); stack.push_back(in.x); break;
        case Inst::Jmp: stack.push_back(in.x); break;
        case Inst::Begin: if (atBegin) stack.push_back(in.x); break;
        case Inst::End:
          if (atEnd) stack.push_back(in.x);
          else out.push_back(pc);
          break;
        case Inst::Match: matched = true; break;
      }
    }
    return matched;
  }

  // The instructions that follow `state` on byte b.
  void step(const std::vector<std::uint32_t>& state, unsigned char b,
            std::vector<std::uint32_t>& seeds) const {
    seeds.clear();
    for (std::uint32_t pc : state) {
      const Inst& in = p.insts[pc];
      if (in.op == Inst::Byte && p.sets[in.set].test(b)) seeds.push_back(in.x);
    }
  }

  // Whether a state reached after at least one byte matches at the end.
  bool acceptsAtEnd(const std::vector<std::uint32_t>& state) {
    std::vector<std::uint32_t> seeds, out;
    for (std::uint32_t pc : state)
      if (p.insts[pc].op == Inst::End) seeds.push_back(p.insts[pc].x);
    return run(seeds, false, true, out);
  }
};

void buildByteClasses(Regex::Program& p) {
  std::map<std::string, std::uint8_t> ids;
  std::string sig(p.sets.size(), '0');
  for (int b = 0; b < 256; ++b) {
    for (std::size_t s = 0; s < p.sets.size(); ++s) sig[s] = p.sets[s].test(b) ? '1' : '0';
    const auto [it, added] = ids.try_emplace(sig, static_cast<std::uint8_t>(ids.size()));
    p.classOf[b] = it->second;
  }
  p.classCount = static_cast<std::uint32_t>(ids.size());
}

// Subset construction over the byte classes. False when the DFA would pass
// maxStates or the build budget; the program then simulates the NFA.
bool buildDfa(Regex::Program& p, std::size_t maxStates) {
  if (maxStates == 0) return false;
  buildByteClasses(p);
  std::vector<unsigned char> rep(p.classCount);
  for (int b = 255; b >= 0; --b) rep[p.classOf[b]] = static_cast<unsigned char>(b);

  Closure c(p);
  std::map<std::vector<std::uint32_t>, std::int32_t> ids;
  std::vector<const std::vector<std::uint32_t>*> states;  // the keys of ids
  std::size_t work = 0;
  std::vector<std::uint32_t> seeds, next;
  // Registers a closed set; returns its transition value.
  auto intern = [&](bool matched, std::vector<std::uint32_t>& set) -> std::int32_t {
    if (matched) return Regex::Program::kAccept;
    if (set.empty()) return Regex::Program::kDead;
    std::sort(set.begin(), set.end());
    const auto [it, added] = ids.try_emplace(set, static_cast<std::int32_t>(states.size()));
    if (added) states.push_back(&it->first);
    return it->second;
  };

  const bool startMatched = c.run({p.start}, true, false, next);
  p.dfaStart = intern(startMatched, next);
  std::vector<std::int32_t> nextState;  // by state and class: a state index
  for (std::size_t s = 0; s < states.size(); ++s) {
    if (states.size() > maxStates || work > kDfaBuildBudget) return false;
    nextState.resize((s + 1) * p.classCount);
    for (std::uint32_t k = 0; k < p.classCount; ++k) {
      c.step(*states[s], rep[k], seeds);
      const bool matched = c.run(seeds, false, false, next);
      work += c.seen.size() + 1;
      nextState[s * p.classCount + k] = intern(matched, next);
    }
  }
  if (states.size() > maxStates) return false;

  p.stride = p.classCount + 1;
  const auto stride = static_cast<std::int32_t>(p.stride);
  p.trans.assign(states.size() * p.stride, 0);
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::int32_t* row = &p.trans[s * p.stride];
    bool stays = false;
    for (std::uint32_t k = 0; k < p.classCount; ++k) {
      const std::int32_t t = nextState[s * p.classCount + k];
      row[k] = t >= 0 ? t * stride : t;
      stays = stays || t == static_cast<std::int32_t>(s);
    }
    row[p.classCount] = -1;
    if (!stays) continue;
    row[p.classCount] = static_cast<std::int32_t>(p.stays.size());
    ByteSet stay;
    for (int b = 0; b < 256; ++b)
      stay[b] = nextState[s * p.classCount + p.classOf[b]] == static_cast<std::int32_t>(s) && !p.stops[b];
    p.stays.emplace_back(stay);
  }
  if (p.dfaStart >= 0) p.dfaStart *= stride;
  p.acceptsAtEnd.resize(states.size());
  for (std::size_t s = 0; s < states.size(); ++s) p.acceptsAtEnd[s] = c.acceptsAtEnd(*states[s]);
  p.dfa = true;
  return true;
}

bool simulate(const Regex::Program& p, std::string_view text) {
  Closure c(p);
  std::vector<std::uint32_t> cur, seeds;
  if (c.run({p.start}, true, false, cur)) return true;
  for (unsigned char b : text) {
    c.step(cur, b, seeds);
    if (c.run(seeds, false, false, cur)) return true;
    if (cur.empty()) return false;
  }
  return c.acceptsAtEnd(cur);
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, std::size_t maxDfaStates, const Bytes& stops) {
  const Node root = TRY(regex_syntax::parse(pattern));

  auto prog = std::make_shared<Program>();
  prog->stops = stops;
  Emitter em(*prog);
  // Without a leading ^, a match may start anywhere: loop over any byte first.
  const bool anchored = !root.kids.empty() && root.kids.front().kind == Node::Begin;
  if (!anchored) {
    ByteSet any;
    any.set();
    prog->sets.push_back(any);
    em.add({Inst::Split, 2, 1});
    em.add({Inst::Byte, 0, 0, 0});
  }
  prog->start = 0;
  if (!em.emit(root) || !em.add({Inst::Match})) return failf("unsupported pattern %q: too large", pattern);

  Closure c(*prog);
  std::vector<std::uint32_t> out;
  prog->emptyMatches = c.run({prog->start}, true, true, out);
  if (!buildDfa(*prog, maxDfaStates)) {
    prog->dfa = false;
    prog->trans.clear();
    prog->acceptsAtEnd.clear();
  }

  Regex r;
  r.pattern_ = std::string(pattern);
  r.prog_ = std::move(prog);
  return r;
}

bool Regex::usesDfa() const { return prog_ && prog_->dfa; }

namespace {

// The DFA over text; with kStopping, the text ends at its first stop byte.
template <bool kStopping>
Regex::Prefix runDfa(const Regex::Program& p, std::string_view text) {
  using Program = Regex::Program;
  std::int32_t s = p.dfaStart;
  if (s < 0) return {s == Program::kAccept, 0};
  const std::int32_t* trans = p.trans.data();
  const std::uint8_t* classOf = p.classOf;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (true) {
    const std::int32_t stayAt = trans[s + p.classCount];
    if (stayAt >= 0) i += p.stays[static_cast<std::size_t>(stayAt)].span(t + i, n - i);
    if (i == n) break;
    if (kStopping && p.stops[t[i]]) break;
    s = trans[s + classOf[t[i++]]];
    if (s < 0) return {s == Program::kAccept, i};
  }
  return {p.acceptsAtEnd[static_cast<std::size_t>(s) / p.stride] != 0, i};
}

}  // namespace

bool Regex::matches(std::string_view text) const {
  if (!prog_) return false;
  const Program& p = *prog_;
  if (text.empty()) return p.emptyMatches;
  if (!p.dfa) return simulate(p, text);
  return runDfa<false>(p, text).matched;
}

Regex::Prefix Regex::matchUntilStop(std::string_view text) const {
  if (!prog_) return {false, 0};
  const Program& p = *prog_;
  if (!p.dfa || text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && !p.stops[static_cast<unsigned char>(text[end])]) ++end;
    return {matches(text.substr(0, end)), end};
  }
  return runDfa<true>(p, text);
}

}  // namespace navo
