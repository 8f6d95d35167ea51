#include "conversion/text_form_rewriter.h"

#include <vector>

#include "conversion/form_reader.h"
#include "platform/ansi_to_utf8.h"
#include "platform/code_page.h"

namespace quillgate {
namespace {

// `text` with its CR LF line ends as `line_end`.
std::string WithLineEnds(std::string text, std::string_view line_end) {
  if (line_end == "\r\n") return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += line_end;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class Rewriter {
 public:
  Rewriter(std::string_view text, FormTarget target)
      : text_(text), target_(target), strings_writer_(EncodingOf(target)) {}

  RewrittenText Run() {
    std::vector<TextString> strings;
    const TextFormInfo info = ReadTextForm(text_, result_.values, StringKinds::kUnicode, &strings);
    from_utf8_ = info.encoding == TextFileEncoding::kUtf8;
    to_utf8_ = target_ == FormTarget::kUtf8;
    line_end_ = info.line_end;
    if (to_utf8_) result_.text += kUtf8ByteOrderMark;
    std::size_t done = info.body;
    for (const TextString& s : strings) {
      Copy(text_.substr(done, s.lead - done));
      Rewrite(s);
      done = s.end;
    }
    Copy(text_.substr(done));
    result_.changed = result_.text != text_;
    return std::move(result_);
  }

 private:
  // Text outside strings: as it is, or its characters in the target.
  void Copy(std::string_view part) {
    if (from_utf8_ == to_utf8_) {
      result_.text += part;
    } else if (to_utf8_) {
      Decoder().Append(part, result_.text);
    } else {
      units_.clear();
      for (std::size_t i = 0; i < part.size();) {
        // The reader has checked the UTF-8 of names; other bytes are blanks
        // and ASCII.
        const auto c = static_cast<unsigned char>(part[i]);
        if (c < 0x80) {
          units_.push_back(c);
          ++i;
          continue;
        }
        const std::size_t start = i++;
        while (i < part.size() && (static_cast<unsigned char>(part[i]) & 0xC0) == 0x80) ++i;
        utf8_.assign(part.substr(start, i - start));
        std::u16string character;
        DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8_.data()), utf8_.size(), character);
        units_ += character;
      }
      WideToAnsi(units_.data(), static_cast<std::ptrdiff_t>(units_.size()), ansi_,
                 &result_.lost_characters);
      result_.text += ansi_;
    }
  }

  void Rewrite(const TextString& s) {
    if (!s.printable_codes) {
      // Nothing to make readable: as it is, in the target's encoding.
      Copy(text_.substr(s.lead, s.end - s.lead));
      return;
    }
    // The value in the target's encoding.
    value_.clear();
    std::size_t lost = 0;
    if (to_utf8_) {
      if (s.wide) {
        AppendUtf16AsUtf8(s.units.data(), s.units.size(), value_);
      } else if (from_utf8_) {
        value_ = s.bytes;  // ASCII
      } else {
        Decoder().Append(s.bytes, value_);
      }
    } else if (s.wide) {
      WideToAnsi(s.units.data(), static_cast<std::ptrdiff_t>(s.units.size()), value_, &lost);
    } else {
      value_ = s.bytes;
    }
    std::string written;
    if (s.list_element) {
      written = "\r\n" + std::string(2 * static_cast<std::size_t>(s.depth), ' ');
    } else {
      written = " ";
    }
    written += strings_writer_.Write(value_, s.depth);
    written = WithLineEnds(std::move(written), line_end_);
    const std::string_view old = text_.substr(s.lead, s.end - s.lead);
    if (from_utf8_ == to_utf8_ && lost == 0) {
      // A string already as the writer writes it keeps its bytes, whatever
      // blanks stand before it.
      if (old == written || text_.substr(s.begin, s.end - s.begin) == TrimLead(written)) {
        result_.text += old;
        return;
      }
    }
    result_.lost_characters += lost;
    result_.text += written;
    ++result_.strings_rewritten;
  }

  // The pieces of a written string without the blanks and line ends before them.
  static std::string_view TrimLead(std::string_view written) {
    const std::size_t first = written.find_first_not_of(" \r\n");
    return first == std::string_view::npos ? std::string_view() : written.substr(first);
  }

  AnsiToUtf8& Decoder() {
    if (!decoder_) decoder_ = std::make_unique<AnsiToUtf8>();
    return *decoder_;
  }

  std::string_view text_;
  FormTarget target_;
  StringValueWriter strings_writer_;
  bool from_utf8_ = false;
  bool to_utf8_ = false;
  std::string line_end_;
  RewrittenText result_;
  std::unique_ptr<AnsiToUtf8> decoder_;
  std::string value_;
  std::string ansi_;
  std::string utf8_;
  std::u16string units_;
};

}  // namespace

RewrittenText RewriteTextForm(std::string_view text, FormTarget target) {
  return Rewriter(text, target).Run();
}

}  // namespace quillgate
