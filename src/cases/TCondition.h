#pragma once

// One test of a case on one interface (plain value, copied freely).
struct TCondition {
  int NICID = -1;     // position in the interface list; -1: none chosen
  int CaseID = -1;    // kind of test, 0 .. 16; -1: none chosen
  double Value = 0;   // threshold or comparison value
  int NumTrue = 1;    // consecutive evaluations in which the test must hold
  int TrueCount = 0;  // current run of evaluations in which it held (not stored)

  bool operator==(const TCondition&) const = default;
};
