#include "store/envelope.h"

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/number.h"

namespace {

// Where a value sits, as far as the envelope check cares.
enum class Slot { Other, Top, Quendra, Ws, Pub, X, Y };

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  Envelope run() {
    Envelope env;
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;  // a UTF-8 byte order mark is tolerated
    env.json = scan();
    if (!env.json) return env;
    env.encrypted = topObject_ && quendra_ && integerAtLeastTwo(*quendra_);
    if (wsObject_) env.pub = JwkPub{std::string(x_), std::string(y_)};
    return env;
  }

 private:
  struct Frame {
    bool object;
    Slot slot;
  };

  bool scan() {
    Slot slot = Slot::Top;
    for (;;) {
      if (!value(slot)) return false;
      // After a value: close finished containers, then find the next value's slot.
      for (;;) {
        skipSpace();
        if (stack_.empty()) return p_ == s_.size();
        if (p_ >= s_.size()) return false;
        char c = s_[p_++];
        Frame& f = stack_.back();
        if (c == (f.object ? '}' : ']')) {
          stack_.pop_back();
          continue;
        }
        if (c != ',') return false;
        if (!f.object) {
          slot = Slot::Other;
          break;
        }
        if (!key(f.slot, slot)) return false;
        break;
      }
    }
  }

  // One value; containers are entered, and their first member's slot is set up here.
  bool value(Slot& slot) {
    for (;;) {
      skipSpace();
      if (p_ >= s_.size()) return false;
      char c = s_[p_];
      if (c != '{' && c != '[') return scalar(slot);
      ++p_;
      bool object = c == '{';
      if (object) enterObject(slot);
      stack_.push_back({object, object ? slot : Slot::Other});
      skipSpace();
      if (p_ < s_.size() && s_[p_] == (object ? '}' : ']')) {
        ++p_;
        stack_.pop_back();
        return true;
      }
      if (object) {
        if (!key(stack_.back().slot, slot)) return false;
      } else {
        slot = Slot::Other;
      }
    }
  }

  void enterObject(Slot slot) {
    if (slot == Slot::Top) topObject_ = true;
    if (slot == Slot::Ws) wsObject_ = true;
  }

  // A member name and its colon; sets the slot of the member's value.
  bool key(Slot parent, Slot& slot) {
    skipSpace();
    size_t start = p_;
    if (p_ >= s_.size() || s_[p_] != '"' || !string()) return false;
    std::string name = memberName(s_.substr(start, p_ - start));
    skipSpace();
    if (p_ >= s_.size() || s_[p_] != ':') return false;
    ++p_;
    slot = Slot::Other;
    // A repeated member replaces the earlier one, as in a parsed document.
    if (parent == Slot::Top && name == "quendra") {
      slot = Slot::Quendra;
      quendra_.reset();
    } else if (parent == Slot::Top && name == "ws") {
      slot = Slot::Ws;
      wsObject_ = false;
      x_ = y_ = {};
    } else if (parent == Slot::Ws && name == "pub") {
      slot = Slot::Pub;
      x_ = y_ = {};
    } else if (parent == Slot::Pub && (name == "x" || name == "y")) {
      slot = name == "x" ? Slot::X : Slot::Y;
      (slot == Slot::X ? x_ : y_).clear();
    }
    return true;
  }

  bool scalar(Slot slot) {
    size_t start = p_;
    char c = s_[p_];
    bool ok = c == '"' ? string() : c == '-' || (c >= '0' && c <= '9') ? number() : literal();
    if (!ok) return false;
    std::string_view token = s_.substr(start, p_ - start);
    if (slot == Slot::Quendra && c != '"' && c != 't' && c != 'f' && c != 'n') quendra_ = token;
    if ((slot == Slot::X || slot == Slot::Y) && c == '"') (slot == Slot::X ? x_ : y_) = memberName(token);
    return true;
  }

  // The text of a short string token; escapes are rare there, so nlohmann decodes those.
  // Long tokens cannot be a member name or coordinate that matters and read as "".
  static std::string memberName(std::string_view token) {
    std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner.size() <= 4096 ? std::string(inner) : "";
    if (token.size() > 4096) return "";
    Json j = Json::parse(token, nullptr, false);
    return j.is_string() ? j.get<std::string>() : "";
  }

  // A number token with a fraction or exponent does not read as an unsigned integer.
  static bool integerAtLeastTwo(std::string_view token) {
    auto v = parseInteger<uint64_t>(token);
    return v && *v >= 2;
  }

  void skipSpace() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++p_;
    }
  }

  bool literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(p_, word.size()) == word) {
        p_ += word.size();
        return true;
      }
    }
    return false;
  }

  bool digits() {
    size_t start = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    return p_ > start;
  }

  bool number() {
    if (s_[p_] == '-') ++p_;
    if (p_ < s_.size() && s_[p_] == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  int hex4() {
    if (p_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool escape() {
    if (p_ >= s_.size()) return false;
    char c = s_[p_++];
    if (c != 'u') return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
    int u = hex4();
    if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
    if (u < 0xD800 || u > 0xDBFF) return true;
    // A high surrogate must be followed by an escaped low one.
    if (s_.substr(p_, 2) != "\\u") return false;
    p_ += 2;
    int low = hex4();
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  bool cont(size_t at, unsigned char lo = 0x80, unsigned char hi = 0xBF) const {
    if (at >= s_.size()) return false;
    auto c = static_cast<unsigned char>(s_[at]);
    return c >= lo && c <= hi;
  }

  // Length of the UTF-8 sequence at p_, or 0 when it is not well formed.
  size_t utf8() const {
    auto c = static_cast<unsigned char>(s_[p_]);
    if (c >= 0xC2 && c <= 0xDF) return cont(p_ + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return cont(p_ + 1, lo, hi) && cont(p_ + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return cont(p_ + 1, lo, hi) && cont(p_ + 2) && cont(p_ + 3) ? 4 : 0;
    }
    return 0;
  }

  // Bytes that end a run a string holds as they are: anything but printable ASCII, '"' and '\\'.
  // Bitwise, not short-circuit, so that a loop over it needs no branch.
  static unsigned char stops(unsigned char c) {
    return (static_cast<unsigned char>(c - 0x20) >= 0x60) | (c == '"') | (c == '\\');
  }

  // Moves p_ past the run of plain bytes. Blocks of 64 are tested with no branch inside, which
  // the compiler turns into vector compares: the base64 text that makes up nearly all of an
  // envelope passes at close to memory speed instead of one byte per step.
  void skipPlain() {
    constexpr size_t kBlock = 64;
    const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
    size_t p = p_;
    while (p + kBlock <= s_.size()) {
      unsigned char stop = 0;
      for (size_t k = 0; k < kBlock; ++k) stop |= stops(b[p + k]);
      if (stop) break;
      p += kBlock;
    }
    while (p < s_.size() && !stops(b[p])) ++p;
    p_ = p;
  }

  bool string() {
    ++p_;
    for (;;) {
      skipPlain();
      if (p_ >= s_.size()) return false;
      auto c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else {
        size_t n = utf8();
        if (n == 0) return false;
        p_ += n;
      }
    }
  }

  std::string_view s_;
  size_t p_ = 0;
  std::vector<Frame> stack_;
  bool topObject_ = false;
  std::optional<std::string_view> quendra_;
  bool wsObject_ = false;
  std::string x_, y_;
};

}  // namespace

Envelope readEnvelope(std::string_view body) { return Scanner(body).run(); }
