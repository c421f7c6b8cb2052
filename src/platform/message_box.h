// The program's modal message box; also the application's default error box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <utility>

// Shows text in a modal box with an OK button and returns when it is closed.
void ShowMessage(const QString& text);
void ShowMessage(const std::string& utf8Text);
void ShowMessage(const char* utf8Text);

// Replaces the box; an empty function restores the real one.
void SetMessageBoxHandler(std::function<void(const QString&)> handler);
// True when ShowMessage opens a real window (no handler replaces it).
bool MessageBoxShowsWindow();

// Asks a yes/no question in a modal box; true for yes. Where boxes are replaced and no
// answerer is set, no box can be answered, so the answer is no.
bool AskYesNo(const QString& text);

// Answers every question with answer and records its text, while it lives.
class QuestionAnswerer {
 public:
  explicit QuestionAnswerer(bool answer);
  ~QuestionAnswerer();
  QuestionAnswerer(const QuestionAnswerer&) = delete;
  QuestionAnswerer& operator=(const QuestionAnswerer&) = delete;

  const QStringList& texts() const { return texts_; }

 private:
  QStringList texts_;
};

// Records the texts instead of showing boxes, while it lives; no window appears.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const QStringList& texts() const { return texts_; }
  void clear() { texts_.clear(); }
  // Runs while a recorded box is up, after its text is recorded: what a real box would let
  // happen before it returns (an activation, a timer). Empty: nothing.
  void setWhileShown(std::function<void()> action) { whileShown_ = std::move(action); }

 private:
  QStringList texts_;
  std::function<void()> whileShown_;
};
