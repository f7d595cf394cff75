#pragma once

#include <cstdio>
#include <memory>

#include "service/ConsoleServices.h"
#include "service/ProgramFrontEnd.h"

// The face of the program without windows: messages go to standard error and
// the error file, the case actions' balloons become messages, and a banner
// says once what is counted and where the files are. With `syslogPriorities`
// (standard error goes to the journal) every line carries its level.
class ConsoleFrontEnd final : public ProgramFrontEnd {
 public:
  explicit ConsoleFrontEnd(std::FILE* out = stderr, bool syslogPriorities = false)
      : out_(out), messages_(out, syslogPriorities) {}

  MessageService& Messages() override { return messages_; }
  void UseErrorFile(const ErrorFile& errorFile) override { messages_.SetErrorFile(&errorFile); }
  std::unique_ptr<CaseDesktop> MakeCaseDesktop(const TLanguage& language) override;
  void Started(const ProgramParts& parts) override;

 private:
  std::FILE* out_;
  ConsoleMessageService messages_;
};

// Runs the program without windows on a TCoreApplication; the exit code.
int RunWithoutWindows(int argc, char** argv);
