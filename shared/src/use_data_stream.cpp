/*
 * Wraps zlib for the use data stream. UseDataInflater hands out inflated bytes in pieces of at
 * most 100,000 within a total byte budget, and records whether the stream completed, was cut, hit
 * the budget or was damaged. InflateUseData runs one inflater to the end, and DeflateUseData
 * compresses the whole content with fixed parameters into output that grows in 64 KiB steps.
 */
#include "shared/use_data_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace shared {

namespace {

constexpr size_t kInflateStep = 100000;
constexpr size_t kDeflateStep = 65536;

}  // namespace

// ok records whether inflateInit succeeded, so inflateEnd runs only on a stream that was set up.
struct UseDataInflater::Zlib {
  z_stream stream{};
  bool ok = false;
  Zlib() { ok = inflateInit(&stream) == Z_OK; }
  ~Zlib() {
    if (ok) inflateEnd(&stream);
  }
};

UseDataInflater::UseDataInflater(std::string_view input, size_t max_bytes)
    : zlib_(std::make_unique<Zlib>()), left_(max_bytes) {
  if (!zlib_->ok) {
    // Next then returns false at once, and End stays kInvalid.
    done_ = true;
    return;
  }
  if (input.size() > UINT_MAX) input = input.substr(0, UINT_MAX);  // zlib counts input in 32 bits
  zlib_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zlib_->stream.avail_in = static_cast<uInt>(input.size());
}

UseDataInflater::~UseDataInflater() = default;

bool UseDataInflater::Next(std::string& out) {
  z_stream& stream = zlib_->stream;
  while (!done_) {
    const size_t before = out.size();
    // Asks for one piece or the remaining budget, whichever is smaller: with left_ at 30, at most
    // 30 bytes.
    const size_t room = std::min(kInflateStep, left_);
    // At the bound, one more byte tells a stream that ends there from one that goes on.
    char probe = 0;
    if (room > 0) {
      out.resize(before + room);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      stream.avail_out = static_cast<uInt>(room);
    } else {
      // When the budget is spent, a one-byte scratch output is used. If zlib fills it, data goes
      // on past the bound, and the byte is dropped.
      stream.next_out = reinterpret_cast<Bytef*>(&probe);
      stream.avail_out = 1;
    }
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = room > 0 ? room - stream.avail_out : 0;
    out.resize(before + produced);
    left_ -= produced;
    // This test comes before Z_STREAM_END. A stream that ends exactly at the bound leaves the
    // probe unfilled and counts as kComplete.
    if (room == 0 && stream.avail_out == 0) {
      done_ = true;
      end_ = StreamEnd::kCapped;
    } else if (status == Z_STREAM_END) {
      done_ = true;
      end_ = StreamEnd::kComplete;
    } else if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      done_ = true;
      end_ = StreamEnd::kCut;
    } else if (status != Z_OK) {
      done_ = true;
      end_ = StreamEnd::kInvalid;
      // Only this call's bytes are dropped. Pieces returned earlier stay in out, which is why
      // InflateUseData clears them.
      out.resize(before);
      return false;
    }
    // A call in which zlib produced nothing, for example while reading the stream header, loops
    // again instead of returning an empty piece.
    if (produced > 0) return true;
  }
  return false;
}

Inflated InflateUseData(std::string_view input, size_t max_bytes) {
  Inflated result;
  UseDataInflater inflater(input, max_bytes);
  while (inflater.Next(result.bytes)) {
  }
  result.end = inflater.End();
  if (result.end == StreamEnd::kInvalid) result.bytes.clear();
  return result;
}

std::optional<std::string> DeflateUseData(std::string_view content) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  // The output grows as it comes: a bound-sized buffer would cost as much as the content itself.
  std::string output;
  int status = Z_OK;
  // With Z_FINISH, deflate returns Z_OK while it needs more output space. Any status other than
  // Z_OK or Z_STREAM_END stops the loop and gives nothing.
  while (status == Z_OK) {
    const size_t before = output.size();
    output.resize(before + kDeflateStep);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + before);
    stream.avail_out = static_cast<uInt>(kDeflateStep);
    status = deflate(&stream, Z_FINISH);
    // Shrinks the output back to the bytes deflate actually wrote.
    output.resize(before + kDeflateStep - stream.avail_out);
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return output;
}

}  // namespace shared
