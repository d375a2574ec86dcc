// Writes JSON text straight into a string, for the encoders: no document is
// built, so encoding a large table costs little beyond its text.
//
// The caller writes well-formed structure (keys inside objects, matching
// ends); the writer places the commas. Texts are escaped; bytes that are not
// valid UTF-8 are written as U+FFFD. Doubles must be finite and are written
// in their shortest exact form, always with a "." or an exponent ("3.0").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::wire {

struct BinaryBlock;

class JsonWriter {
 public:
  // Answers to a client that announced column texts may carry number and
  // date columns as texts (recordset_json.hpp).
  void UseColumnTexts(bool on) { columnTexts_ = on; }
  bool ColumnTexts() const { return columnTexts_; }
  // Answers to a client that announced binary columns carry number and date
  // columns as blocks after the text (binary_columns.hpp): the writer writes
  // {"$b":k} and files the column here as block k.
  void UseBinaryColumns(std::vector<BinaryBlock>* blocks) { blocks_ = blocks; }
  std::vector<BinaryBlock>* BinaryBlocks() const { return blocks_; }

  void Null();
  void Boolean(bool value);
  void Integer(std::int64_t value);
  void Double(double value);
  void String(std::string_view text);

  void BeginObject();
  void Key(std::string_view name);
  void EndObject();
  void BeginArray();
  void EndArray();
  // The text to append one value's finished JSON to, after the comma the
  // value needs.
  std::string& RawValue();

  // Where the writer is, to go back there when a value written after it is
  // to be written again in another form.
  struct Mark {
    std::size_t size = 0;
    bool first = false;
    bool afterKey = false;
  };
  Mark Position() const;
  void Rewind(const Mark& mark);

  std::string& Text() { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool afterKey_ = false;
  bool columnTexts_ = false;
  std::vector<BinaryBlock>* blocks_ = nullptr;
};

}  // namespace kiv::wire
