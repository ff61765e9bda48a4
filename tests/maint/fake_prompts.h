// Prompts that record the messages shown and the questions asked, and answer file dialogs and
// questions from queues.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/prompts.h"

namespace tessaro::testing {

class FakePrompts final : public Prompts {
 public:
  void Message(std::string_view text, std::string_view detail = {}) override {
    messages.emplace_back(text);
    details.emplace_back(detail);
  }
  std::optional<std::string> OpenFileName(std::string_view) override { return Next(); }
  std::optional<std::string> SaveFileName(std::string_view, std::string_view filter) override {
    saveFilters.emplace_back(filter);
    return Next();
  }
  bool Ask(std::string_view question, std::string_view, std::string_view) override {
    questions.emplace_back(question);
    if (askAnswers.empty()) return false;
    const bool yes = askAnswers.front();
    askAnswers.pop_front();
    return yes;
  }

  std::vector<std::string> messages;
  std::vector<std::string> details;  // each message's detail, empty when it had none
  // Answers of the file dialogs in order; nullopt (or an empty queue) is a cancel.
  std::deque<std::optional<std::string>> fileAnswers;
  int fileDialogs = 0;
  std::vector<std::string> saveFilters;  // the filters each save dialog offered
  std::vector<std::string> questions;    // questions asked, in order
  std::deque<bool> askAnswers;           // their answers; none left is "no"

 private:
  std::optional<std::string> Next() {
    ++fileDialogs;
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
};

}  // namespace tessaro::testing
