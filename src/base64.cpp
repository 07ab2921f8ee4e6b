// SPDX-License-Identifier: Apache-2.0
// The library's own Base64 coder: the standard alphabet with "=" padding, one line on output, and
// a lenient decoder for text that has passed through mail, forms and PEM files (line breaks
// skipped, a space read as "+", the first "=" ending the data, a NUL ending the text).
//
// Both directions work whole groups at a time through lookup tables. The decoder falls back to a
// byte-at-a-time state machine only where a group is interrupted by something other than the
// alphabet, so that 64-column PEM text decodes nearly as fast as one-line text.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TQCryptoLib.h"
#include "internal/guard.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t LoadBigEndian64(const std::uint8_t* in) {
  std::uint64_t v;
  std::memcpy(&v, in, sizeof v);
  if constexpr (kLittleEndian) {
    v = __builtin_bswap64(v);
  }
  return v;
}

// ---- Encoding ----------------------------------------------------------------------------------

// Each 12-bit value maps to the two characters that encode it, stored as they lie in memory so
// that the characters of several groups are assembled in a register and stored at once.
using PairTable = std::array<std::uint16_t, 4096>;

constexpr PairTable MakePairTable() {
  PairTable table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    const auto first = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
    const auto second = static_cast<std::uint8_t>(kAlphabet[v & 0x3F]);
    table[v] = kLittleEndian ? static_cast<std::uint16_t>(first | (second << 8))
                             : static_cast<std::uint16_t>((first << 8) | second);
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

// The four characters of the 24-bit group |v|, in memory order.
std::uint32_t EncodeGroup(std::uint32_t v) {
  const std::uint32_t first = kPairs[v >> 12];
  const std::uint32_t second = kPairs[v & 0xFFF];
  return kLittleEndian ? first | (second << 16) : (first << 16) | second;
}

// EncodeSixBytes writes the eight characters of the two groups at the top of the big-endian
// 64-bit |v|.
[[gnu::always_inline]] inline void EncodeSixBytes(std::uint64_t v, std::uint8_t* out) {
  const std::uint64_t a = EncodeGroup(static_cast<std::uint32_t>(v >> 40));
  const std::uint64_t b = EncodeGroup(static_cast<std::uint32_t>(v >> 16) & 0xFFFFFF);
  const std::uint64_t chars = kLittleEndian ? a | (b << 32) : (a << 32) | b;
  std::memcpy(out, &chars, 8);
}

// EncodeWholeGroups writes the characters of |groups| whole groups of three bytes. Two groups
// are taken from each 64-bit load while at least eight bytes remain readable, four per round so
// that the table look-ups of independent groups overlap.
void EncodeWholeGroups(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  std::size_t g = 0;
  for (; g + 5 <= groups; g += 4, in += 12, out += 16) {
    EncodeSixBytes(LoadBigEndian64(in), out);
    EncodeSixBytes(LoadBigEndian64(in + 6), out + 8);
  }
  for (; g + 3 <= groups; g += 2, in += 6, out += 8) {
    EncodeSixBytes(LoadBigEndian64(in), out);
  }
  for (; g < groups; ++g, in += 3, out += 4) {
    const std::uint32_t chars =
        EncodeGroup((std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2]);
    std::memcpy(out, &chars, 4);
  }
}

void EncodeTail(const std::uint8_t* in, std::size_t remaining, std::uint8_t* out) {
  const std::uint8_t b0 = in[0];
  const std::uint8_t b1 = remaining == 2 ? in[1] : 0;
  out[0] = static_cast<std::uint8_t>(kAlphabet[b0 >> 2]);
  out[1] = static_cast<std::uint8_t>(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
  out[2] = static_cast<std::uint8_t>(remaining == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=');
  out[3] = '=';
}

// ---- Decoding ----------------------------------------------------------------------------------

// A character's 6 bits pre-shifted to their place in a 24-bit group, one table per position in
// the group. Bytes outside the alphabet carry kNotAlphabet so one test rejects a whole group. A
// space reads as "+" wherever it stands, so the tables decode it like "+".
constexpr std::uint32_t kNotAlphabet = 0x01000000;
using DecodeTable = std::array<std::uint32_t, 256>;

constexpr std::uint32_t SixBitsOf(unsigned char c) {
  for (std::uint32_t i = 0; i < 64; ++i) {
    if (static_cast<unsigned char>(kAlphabet[i]) == c) {
      return i;
    }
  }
  return c == ' ' ? 62 : kNotAlphabet;
}

constexpr DecodeTable MakeDecodeTable(int shift) {
  DecodeTable table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    const std::uint32_t bits = SixBitsOf(static_cast<unsigned char>(c));
    table[c] = bits == kNotAlphabet ? kNotAlphabet : bits << shift;
  }
  return table;
}

constexpr DecodeTable kDecode0 = MakeDecodeTable(18);
constexpr DecodeTable kDecode1 = MakeDecodeTable(12);
constexpr DecodeTable kDecode2 = MakeDecodeTable(6);
constexpr DecodeTable kDecode3 = MakeDecodeTable(0);

// CountEqualBytes counts the bytes of |word| equal to the byte repeated in |pattern|, exactly
// (the carry-free form of the zero-byte test).
int CountEqualBytes(std::uint64_t word, std::uint64_t pattern) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t t = word ^ pattern;
  const std::uint64_t zero_high_bits = ~(((t & kLow7) + kLow7) | t | kLow7);
  return std::popcount(zero_high_bits);
}

std::size_t CountLineBreaks(const std::uint8_t* in, std::size_t length) {
  constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kCarriageReturns = 0x0D0D0D0D0D0D0D0DULL;
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, sizeof word);
    count += CountEqualBytes(word, kLineFeeds) + CountEqualBytes(word, kCarriageReturns);
  }
  for (; i < length; ++i) {
    count += (in[i] == '\n') + (in[i] == '\r');
  }
  return count;
}

// DecodeGroup returns the 24 bits of the four characters in the low bytes of |chars| (first
// character lowest), with kNotAlphabet set when one of them is not in the alphabet.
[[gnu::always_inline]] inline std::uint32_t DecodeGroup(std::uint32_t chars) {
  return kDecode0[chars & 0xFF] | kDecode1[(chars >> 8) & 0xFF] | kDecode2[(chars >> 16) & 0xFF] |
         kDecode3[chars >> 24];
}

[[gnu::always_inline]] inline std::uint32_t LoadLittleEndian32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
         (std::uint32_t{in[3]} << 24);
}

// DecodeWholeGroups decodes groups of four alphabet characters from |*in_pos| for as long as
// they follow each other, advancing both positions. Two groups are read with one load and written
// with one store where the output has room for the store's two spare bytes (the caller's buffer
// has three bytes of slack). Locals keep the positions in registers: stores through a byte
// pointer could otherwise alias them.
void DecodeWholeGroups(const std::uint8_t** in_pos, const std::uint8_t* end,
                       std::uint8_t** out_pos) {
  const std::uint8_t* in = *in_pos;
  std::uint8_t* out = *out_pos;
  while (end - in >= 8) {
    std::uint64_t chars;
    std::memcpy(&chars, in, sizeof chars);
    if constexpr (!kLittleEndian) {
      chars = __builtin_bswap64(chars);
    }
    const std::uint32_t a = DecodeGroup(static_cast<std::uint32_t>(chars));
    const std::uint32_t b = DecodeGroup(static_cast<std::uint32_t>(chars >> 32));
    if ((a | b) & kNotAlphabet) {
      break;
    }
    std::uint64_t bytes = (std::uint64_t{a} << 40) | (std::uint64_t{b} << 16);
    if constexpr (kLittleEndian) {
      bytes = __builtin_bswap64(bytes);
    }
    std::memcpy(out, &bytes, sizeof bytes);
    out += 6;
    in += 8;
  }
  while (end - in >= 4) {
    const std::uint32_t v = DecodeGroup(LoadLittleEndian32(in));
    if (v & kNotAlphabet) {
      break;
    }
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
    out += 3;
    in += 4;
  }
  *in_pos = in;
  *out_pos = out;
}

// Decoder carries the state of one decoding run: the position in the input, the output written
// so far, the characters of the current group, and the line breaks met, which the length rule
// needs. The whole input counts towards that rule, also what follows a NUL or "=".
class Decoder {
 public:
  Decoder(const std::uint8_t* in, std::size_t length, std::uint8_t* out)
      : begin_(in), in_(in), end_(in + length), out_(out), written_(out) {}

  // Run decodes the whole input. Returns TQ_OK or TQ_ERR_BASE64.
  int Run() {
    const int rc = DecodeUntilTheEnd();
    if (rc != TQ_OK) {
      return rc;
    }
    const auto length = static_cast<std::size_t>(end_ - begin_);
    const std::size_t line_breaks = line_breaks_ + CountLineBreaks(in_, end_ - in_);
    return (length - line_breaks) % 4 == 0 ? TQ_OK : TQ_ERR_BASE64;
  }

  std::size_t BytesWritten() const { return static_cast<std::size_t>(written_ - out_); }

 private:
  enum class Step { kContinue, kFinished, kMalformed };

  int DecodeUntilTheEnd() {
    for (;;) {
      if (group_size_ == 0) {
        DecodeWholeGroups(&in_, end_, &written_);
      }
      if (in_ == end_) {
        return group_size_ == 0 ? TQ_OK : TQ_ERR_BASE64;
      }
      switch (DecodeOneByte(*in_++)) {
        case Step::kContinue:
          break;
        case Step::kFinished:
          return TQ_OK;
        case Step::kMalformed:
          return TQ_ERR_BASE64;
      }
    }
  }

  Step DecodeOneByte(std::uint8_t c) {
    switch (c) {
      case '\0':
        return group_size_ == 0 ? Step::kFinished : Step::kMalformed;
      case '\n':
      case '\r':
        ++line_breaks_;
        return Step::kContinue;
      case '=':
        return FinishAtPadding();
      default:
        break;
    }
    const std::uint32_t bits = kDecode3[c];
    if (bits == kNotAlphabet) {
      return Step::kMalformed;
    }
    group_ = (group_ << 6) | bits;
    if (++group_size_ == 4) {
      written_[0] = static_cast<std::uint8_t>(group_ >> 16);
      written_[1] = static_cast<std::uint8_t>(group_ >> 8);
      written_[2] = static_cast<std::uint8_t>(group_);
      written_ += 3;
      group_ = 0;
      group_size_ = 0;
    }
    return Step::kContinue;
  }

  // "=" ends the data. The bits of an incomplete last byte are dropped unchecked.
  Step FinishAtPadding() {
    if (group_size_ == 2) {
      *written_++ = static_cast<std::uint8_t>(group_ >> 4);
      return Step::kFinished;
    }
    if (group_size_ == 3) {
      *written_++ = static_cast<std::uint8_t>(group_ >> 10);
      *written_++ = static_cast<std::uint8_t>(group_ >> 2);
      return Step::kFinished;
    }
    return Step::kMalformed;
  }

  const std::uint8_t* const begin_;
  const std::uint8_t* in_;
  const std::uint8_t* const end_;
  std::uint8_t* const out_;
  std::uint8_t* written_;
  std::uint32_t group_ = 0;
  int group_size_ = 0;
  std::size_t line_breaks_ = 0;
};

}  // namespace

int TQBase64Encode(const TQBytes* input, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (input == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    const std::size_t n = input->size();
    const std::size_t groups = n / 3;
    TQBytes text(4 * ((n + 2) / 3));
    EncodeWholeGroups(input->data(), groups, text.data());
    if (const std::size_t remaining = n - 3 * groups; remaining != 0) {
      EncodeTail(input->data() + 3 * groups, remaining, text.data() + 4 * groups);
    }
    *out = std::move(text);
    return TQ_OK;
  });
}

int TQBase64Decode(const TQBytes* input, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (input == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    // Room for every byte of the input counted as Base64; line breaks only make the output shorter.
    TQBytes bytes(input->size() / 4 * 3 + 3);
    Decoder decoder(input->data(), input->size(), bytes.data());
    if (const int rc = decoder.Run(); rc != TQ_OK) {
      return rc;
    }
    bytes.resize(decoder.BytesWritten());
    *out = std::move(bytes);
    return TQ_OK;
  });
}
