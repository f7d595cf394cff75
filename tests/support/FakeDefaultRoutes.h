#pragma once

#include <QStringList>

#include "traffic/DefaultRoute.h"

// Default routes as a test says them, preferred first.
class FakeDefaultRoutes final : public DefaultRouteSource {
 public:
  explicit FakeDefaultRoutes(QStringList names = {}) : names(std::move(names)) {}
  QStringList DefaultRouteInterfaces() const override { return names; }
  QStringList names;
};
