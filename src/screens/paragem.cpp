/*
 * Turns a failure kept by the register into the console's error stop.
 */
#include "screens/paragem.h"

#include "platform/console.h"
#include "platform/status.h"

void parar_se_preciso(const Armazem& a) {
  const Status s = a.paragem();
  if (!s.ok()) console::stop(s.message().c_str());
}
