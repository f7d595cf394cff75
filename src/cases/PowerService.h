#pragma once

// Power-off, restart and log-off of the session, by the operating system.
class PowerService {
 public:
  enum class Request { PowerOff, Reboot, LogOff };
  virtual ~PowerService() = default;
  // Whether the program may ask for it (the shutdown privilege).
  virtual bool MayRequest(Request request) = 0;
  // Asks for it without interaction; true when the request was accepted.
  virtual bool Send(Request request) = 0;
};
