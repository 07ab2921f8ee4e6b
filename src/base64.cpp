// The library's own Base64 coder: the standard alphabet with "=" padding, one line on output, and
// a lenient decoder for text that has passed through mail, forms and PEM files (line breaks
// skipped, a space read as "+", the first "=" ending the data, a NUL ending the text).
//
// Both directions work a whole group at a time through lookup tables, and the decoder falls back
// to a byte-at-a-time state machine only where a group is interrupted by something other than
// the alphabet, so that 64-column PEM text decodes nearly as fast as one-line text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TQCryptoLib.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Encoding ----------------------------------------------------------------------------------

// Each 12-bit value maps to the two characters that encode it.
using PairTable = std::array<std::array<char, 2>, 4096>;

constexpr PairTable MakePairTable() {
  PairTable table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    table[v] = {kAlphabet[v >> 6], kAlphabet[v & 0x3F]};
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

void EncodeGroup(const std::uint8_t* in, char* out) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  std::memcpy(out, kPairs[v >> 12].data(), 2);
  std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
}

void EncodeTail(const std::uint8_t* in, std::size_t remaining, char* out) {
  const std::uint8_t b0 = in[0];
  const std::uint8_t b1 = remaining == 2 ? in[1] : 0;
  out[0] = kAlphabet[b0 >> 2];
  out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
  out[2] = remaining == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
  out[3] = '=';
}

// ---- Decoding ----------------------------------------------------------------------------------

// A character's 6 bits pre-shifted to their place in a 24-bit group, one table per position in
// the group. Bytes outside the alphabet carry kNotAlphabet so one test rejects a whole group. A
// space reads as "+" wherever it stands, so it is decoded like "+" in the tables too.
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

std::size_t CountLineBreaks(const std::uint8_t* in, std::size_t length) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    count += (in[i] == '\n') + (in[i] == '\r');
  }
  return count;
}

// Decoder carries the state of one decoding run: the position in the input, the output written so
// far and the characters of the current group.
class Decoder {
 public:
  Decoder(const std::uint8_t* in, std::size_t length, std::uint8_t* out)
      : in_(in), end_(in + length), out_(out), written_(out) {}

  // Run decodes the whole input. Returns TQ_OK or TQ_ERR_BASE64.
  int Run() {
    for (;;) {
      if (group_size_ == 0) {
        DecodeWholeGroups();
      }
      if (in_ == end_) {
        return group_size_ == 0 ? TQ_OK : TQ_ERR_BASE64;
      }
      const Step step = DecodeOneByte(*in_++);
      if (step == Step::kFinished) {
        return TQ_OK;
      }
      if (step == Step::kMalformed) {
        return TQ_ERR_BASE64;
      }
    }
  }

  std::size_t BytesWritten() const { return static_cast<std::size_t>(written_ - out_); }

 private:
  enum class Step { kContinue, kFinished, kMalformed };

  // The fast path: as long as four alphabet characters follow each other, decode them at once.
  void DecodeWholeGroups() {
    while (end_ - in_ >= 4) {
      const std::uint32_t v =
          kDecode0[in_[0]] | kDecode1[in_[1]] | kDecode2[in_[2]] | kDecode3[in_[3]];
      if (v & kNotAlphabet) {
        return;
      }
      written_[0] = static_cast<std::uint8_t>(v >> 16);
      written_[1] = static_cast<std::uint8_t>(v >> 8);
      written_[2] = static_cast<std::uint8_t>(v);
      written_ += 3;
      in_ += 4;
    }
  }

  Step DecodeOneByte(std::uint8_t c) {
    switch (c) {
      case '\0':
        return group_size_ == 0 ? Step::kFinished : Step::kMalformed;
      case '\n':
      case '\r':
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

  const std::uint8_t* in_;
  const std::uint8_t* const end_;
  std::uint8_t* const out_;
  std::uint8_t* written_;
  std::uint32_t group_ = 0;
  int group_size_ = 0;
};

}  // namespace

int TQBase64Encode(const TQBytes* input, TQBytes* out) {
  if (input == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  const std::size_t n = input->size();
  TQBytes text(4 * ((n + 2) / 3));
  const std::uint8_t* in = input->data();
  char* dst = reinterpret_cast<char*>(text.data());
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, dst += 4) {
    EncodeGroup(in + i, dst);
  }
  if (i < n) {
    EncodeTail(in + i, n - i, dst);
  }
  *out = std::move(text);
  return TQ_OK;
}

int TQBase64Decode(const TQBytes* input, TQBytes* out) {
  if (input == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  const std::size_t length = input->size();
  // Every byte but line breaks counts, including those after a NUL or "=".
  const std::size_t counted = length - CountLineBreaks(input->data(), length);
  if (counted % 4 != 0) {
    return TQ_ERR_BASE64;
  }
  TQBytes bytes(counted / 4 * 3);
  Decoder decoder(input->data(), length, bytes.data());
  if (const int rc = decoder.Run(); rc != TQ_OK) {
    return rc;
  }
  bytes.resize(decoder.BytesWritten());
  *out = std::move(bytes);
  return TQ_OK;
}
