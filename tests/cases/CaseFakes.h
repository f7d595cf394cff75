#pragma once

// Fakes of the actions' services: nothing reaches the machine or the screen.

#include <QString>
#include <functional>
#include <vector>

#include "cases/CaseActionExecutor.h"
#include "cases/CaseDesktop.h"
#include "cases/PowerService.h"

class FakePowerService final : public PowerService {
 public:
  bool MayRequest(Request request) override {
    asked.push_back(request);
    return allowed;
  }
  bool Send(Request request) override {
    sent.push_back(request);
    return accepts;
  }
  bool allowed = true;
  bool accepts = true;
  std::vector<Request> asked;
  std::vector<Request> sent;
};

class FakeCaseDesktop final : public CaseDesktop {
 public:
  struct Balloon {
    QString title, text;
    int seconds;
  };
  void ShowBalloon(const QString& title, const QString& text, int seconds) override {
    balloons.push_back({title, text, seconds});
  }
  void Beep() override { ++beeps; }
  void OpenFile(const QString& path) override { opened.push_back(path); }
  std::vector<Balloon> balloons;
  int beeps = 0;
  std::vector<QString> opened;
};

// Records every call; answers with `result`, or with `answer` when given.
class RecordingExecutor final : public CaseActionExecutor {
 public:
  struct Call {
    int code;
    bool withFlag;
    QString parameter;
    QString caseName;
  };
  bool ExecuteCaseAction(int code, bool* dontDelMeYet, const QString& parameter,
                         const QString& caseName) override {
    calls.push_back({code, dontDelMeYet != nullptr, parameter, caseName});
    if (during) during(code, dontDelMeYet);
    return answer ? answer(code) : result;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Call& c : calls) codes.push_back(c.code);
    return codes;
  }
  bool result = true;
  std::function<bool(int)> answer;
  // Runs inside the call, as a modal box would let a nested tick run.
  std::function<void(int, bool*)> during;
  std::vector<Call> calls;
};
