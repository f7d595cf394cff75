#pragma once

#include "base/QuorvelError.h"

// An index error of the case list or of a case's conditions, and the failed
// load of the case list; the message is the error file's text.
class CaseError : public QuorvelError {
 public:
  using QuorvelError::QuorvelError;
};
