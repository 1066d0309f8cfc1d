// The text-codec fake: Windows-1252 as the ANSI code page, as the Linux build has it too.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/sim_world.h"
#include "platform/text_codec.h"

namespace irdesk::sim {

class SimTextCodec : public TextCodec, public SimFake {
 public:
  explicit SimTextCodec(SimWorld& world) : SimFake(world) {}

  bool ToAnsi(const Text& text, std::string& out) override;  // recorded with the text in UTF-8
  Text FromAnsi(std::string_view bytes) override;
};

}  // namespace irdesk::sim
