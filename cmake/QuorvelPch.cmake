# Precompiled headers: the standard-library, Qt and GoogleTest headers that
# most sources include are parsed once per target instead of once per file.
# A precompiled header that does not fit a file's flags is ignored by the
# compiler, which then reads the headers as text: only the speed changes.
option(QUORVEL_PCH "Precompile the common library headers" ON)

set(QUORVEL_PCH_CORE
  <algorithm> <atomic> <cmath> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <utility> <vector>
  <QByteArray> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QLocale> <QObject> <QString> <QStringList> <QThread> <QTimer>)
set(QUORVEL_PCH_WIDGETS
  <QApplication> <QCheckBox> <QComboBox> <QGroupBox> <QHeaderView> <QLabel>
  <QLineEdit> <QMenu> <QPointer> <QPushButton> <QVBoxLayout> <QWidget>)
set(QUORVEL_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir> <chrono> <thread>)

# quorvel_precompile(<target> <header list variables>...): gives <target> a
# precompiled header made of the listed header sets.
function(quorvel_precompile target)
  if(NOT QUORVEL_PCH)
    return()
  endif()
  set(headers)
  foreach(set IN LISTS ARGN)
    list(APPEND headers ${${set}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# quorvel_precompile_like(<target> <other>): <target> uses the precompiled
# header of <other>, whose compile flags it shares.
function(quorvel_precompile_like target other)
  if(QUORVEL_PCH)
    target_precompile_headers(${target} REUSE_FROM ${other})
  endif()
endfunction()
