// Feeds arbitrary datagrams through the receive path of the router control
// link: HDLC decode in place, 32-byte message decode, readable form. Also runs
// the router packet parser over the decoded bytes, since both arrive framed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/router/router_control_msg.h"
#include "protocol/router/router_packet.h"
#include "transport/hdlc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The link reads at most 512 bytes per datagram.
  if (size > 512) return 0;
  std::vector<std::uint8_t> buffer(data, data + size);
  const std::size_t length = zel::HdlcDecode(buffer.data(), buffer.size(), buffer.data());
  if (length > size) std::abort();

  zel::RouterControlMsg msg;
  if (zel::DecodeRouterControlMsg(buffer.data(), length, msg)) {
    if (length != zel::rcmsg::kSize) std::abort();
    (void)zel::DescribeRouterControlMsg(msg, zel::RcRole::kReply);
    (void)zel::DescribeRouterControlMsg(msg, zel::RcRole::kRequest);
    if (msg.Text().size() > zel::rcmsg::kTextSize) std::abort();
    const zel::RouterControlBytes again = zel::EncodeRouterControlMsg(msg);
    for (std::size_t i = 0; i < again.size(); ++i) {
      if (again[i] != buffer[i]) std::abort();
    }
  }
  // The raw datagram, undecoded, must be handled cleanly too.
  (void)zel::DecodeRouterControlMsg(data, size, msg);

  zel::RouterPacket packet;
  if (zel::DecodeRouterPacket(buffer.data(), length, packet)) {
    (void)zel::DescribeRouterPacket(packet);
  }
  return 0;
}
