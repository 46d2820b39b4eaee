#include "downloader.h"

#include <algorithm>
#include <cstdio>

#include "package/crc16.h"

namespace zel::termsim {

namespace {

constexpr std::size_t kMaxErrors = 20;

void AddError(WirelessUnitRecord& record, const std::string& text) {
  if (record.errors.size() >= kMaxErrors) return;
  if (std::find(record.errors.begin(), record.errors.end(), text) != record.errors.end()) return;
  record.errors.push_back(text);
}

std::vector<std::uint8_t> OnInit(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                 std::size_t n) {
  DldInit init;
  if (!DecodeDldInit(p, n, init)) return MakeErrorEcho(kRspBadLength, p, n);
  if (init.dataLength == 0) return MakeErrorEcho(kRspBadParams, p, n);
  OpenWirelessUnit& unit = t.unit;
  if (unit.open && unit.record.unitType == init.unitType &&
      unit.record.dataLength == init.dataLength && unit.record.blocks == 0) {
    return MakeAck();  // the same begin again: our acknowledgement was lost
  }
  t.CloseOpenUnit(ctx.report.NowMs(), "a new DLD_INIT arrived");
  unit.open = true;
  unit.record.atMs = ctx.report.NowMs();
  unit.record.unitType = init.unitType;
  unit.record.dataLength = init.dataLength;
  unit.record.flag = init.flag;
  unit.record.announced = t.dloadAnnounced;
  if (init.flag != ExpectedUnitFlag(init.unitType)) {
    AddError(unit.record, "DLD_INIT flag " + std::to_string(init.flag) + ", expected " +
                              std::to_string(ExpectedUnitFlag(init.unitType)));
  }
  ctx.Event(t, "wireless_unit_begin",
            {{"type", Hex32Text(init.unitType)}, {"length", init.dataLength}, {"flag", init.flag}},
            "wireless unit " + Hex32Text(init.unitType) + " begins: " +
                std::to_string(init.dataLength) + " B");
  return MakeAck();
}

std::vector<std::uint8_t> OnWrite(CSimTerminal& t, const std::uint8_t* p, std::size_t n) {
  DldWrite write;
  OpenWirelessUnit& unit = t.unit;
  if (!DecodeDldWrite(p, n, write)) {
    if (unit.open) AddError(unit.record, "a DLD_WRITE whose length field disagrees with its frame");
    return MakeNak(kNakLength);
  }
  if (!unit.open) return MakeNak(kNakNoUnit);
  WirelessUnitRecord& record = unit.record;
  if (write.block == unit.nextBlock) {
    if (write.length == 0 || write.length > kDldMaxBlock) {
      AddError(record, "block " + std::to_string(write.block) + " of " +
                           std::to_string(write.length) + " B");
      return MakeNak(kNakLength);
    }
    if (static_cast<std::uint64_t>(record.received) + write.length > record.dataLength) {
      AddError(record, "block " + std::to_string(write.block) + " runs past the unit's " +
                           std::to_string(record.dataLength) + " B");
      return MakeNak(kNakOverflow);
    }
    unit.crcRunning = Crc16UpdateBlock(unit.crcRunning, write.data, write.length);
    record.received += write.length;
    ++record.blocks;
    unit.lastLength = write.length;
    ++unit.nextBlock;
    if (write.length < kDldMaxBlock && record.received < record.dataLength) {
      AddError(record, "short block " + std::to_string(write.block) + " (" +
                           std::to_string(write.length) + " B) before the end of the unit");
    }
    return MakeAck();
  }
  if (unit.nextBlock > 1 && write.block == unit.nextBlock - 1) {
    // The client re-sent the block we accepted: our acknowledgement was lost.
    ++record.duplicates;
    if (write.length != unit.lastLength) {
      AddError(record, "block " + std::to_string(write.block) + " re-sent with another length");
    }
    return MakeAck();
  }
  AddError(record, "block " + std::to_string(write.block) + " where block " +
                       std::to_string(unit.nextBlock) + " was due");
  return MakeNak(kNakSequence);
}

std::vector<std::uint8_t> OnEnd(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                std::size_t n) {
  DldEnd end;
  if (!DecodeDldEnd(p, n, end)) return MakeErrorEcho(kRspBadLength, p, n);
  OpenWirelessUnit& unit = t.unit;
  if (!unit.open) {
    if (!t.wirelessUnits.empty()) {
      const WirelessUnitRecord& last = t.wirelessUnits.back();
      if (last.ended && last.unitType == end.unitType && last.dataLength == end.dataLength) {
        return MakeAck();  // the same end again: our acknowledgement was lost
      }
    }
    return MakeNak(kNakNoUnit);
  }
  WirelessUnitRecord& record = unit.record;
  if (end.unitType != record.unitType || end.dataLength != record.dataLength) {
    AddError(record, "DLD_END for unit " + Hex32Text(end.unitType) + " of " +
                         std::to_string(end.dataLength) + " B");
    return MakeNak(kNakMismatch);
  }
  if (record.received != record.dataLength) {
    AddError(record, "DLD_END after " + std::to_string(record.received) + " of " +
                         std::to_string(record.dataLength) + " B");
    return MakeNak(kNakIncomplete);
  }
  if (end.flag != ExpectedUnitFlag(end.unitType)) {
    AddError(record, "DLD_END flag " + std::to_string(end.flag));
  }
  record.ended = true;
  record.crc16 = static_cast<std::uint16_t>(~unit.crcRunning);
  record.intact = record.errors.empty();
  record.atMs = ctx.report.NowMs();
  ctx.Event(t, "wireless_unit", ToJson(record),
            "wireless unit " + Hex32Text(record.unitType) + ": " + std::to_string(record.received) +
                " B in " + std::to_string(record.blocks) + " blocks, crc " + Hex16Text(record.crc16) +
                (record.intact ? ", intact" : ", NOT intact"));
  if (!record.intact) t.downloadClean = false;
  ++t.unitsSinceSwitch;
  t.wirelessUnits.push_back(record);
  unit = OpenWirelessUnit{};
  return MakeAck();
}

}  // namespace

void RebootWirelessModule(CSimContext& ctx, CSimTerminal& t) {
  t.CloseOpenUnit(ctx.report.NowMs(), "the module was reset");
  ++t.wirelessResets;
  t.SetMode(WirelessMode::kRebooting);
  const std::uint64_t generation = t.modeGeneration;
  ctx.Event(t, "wireless_reset", {{"units", t.unitsSinceSwitch}}, "wireless module reset");
  CSimTerminal* terminal = &t;
  ctx.loop.After(CSimContext::Scaled(ctx.timings.rebootMs), [&ctx, terminal, generation] {
    CSimTerminal& tt = *terminal;
    if (tt.modeGeneration != generation) return;
    if (tt.unitsSinceSwitch > 0 && tt.downloadClean && !tt.newWirelessVersion.empty()) {
      tt.wirelessVersion = tt.newWirelessVersion;
    }
    tt.SetMode(WirelessMode::kNormal);
    tt.dloadAnnounced = false;
    tt.unitsSinceSwitch = 0;
    tt.downloadClean = true;
    ctx.Event(tt, "wireless_mode", {{"mode", "normal"}, {"version", tt.wirelessVersion}},
              "wireless module runs its normal software, version " + tt.wirelessVersion);
  });
}

FrameReply HandleDownloaderFrame(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                 std::size_t n) {
  FrameReply reply;
  ctx.Packet(t, true, DescribeDownloaderCommand(p, n, t.unit.open ? t.unit.record.unitType : 0));
  // A restarting module hears nothing.
  if (t.mode == WirelessMode::kRebooting || n == 0) return reply;
  const std::uint8_t command = p[0];
  const bool known =
      command == kCmdReset || command == kCmdInit || command == kCmdWrite || command == kCmdEnd;
  bool reboot = false;
  if (!known) {
    reply.payload = MakeErrorEcho(kRspBadCommand, p, n);
  } else if (t.mode != WirelessMode::kDownloader && command != kCmdReset) {
    // The normal software does not run downloader commands.
    reply.payload = MakeErrorEcho(kRspBadMode, p, n);
  } else if (command == kCmdReset && ctx.faults.Find(FaultKind::kResetFail, t.index) != nullptr) {
    reply.payload = MakeNak(kNakInjected);
    ctx.Event(t, "fault", {{"fault", "reset-fail"}}, "fault: reset refused");
  } else if (ctx.faults.Roll(FaultKind::kNak, t.index)) {
    reply.payload = MakeNak(kNakInjected);
    ctx.Event(t, "fault", {{"fault", "nak"}, {"command", DescribeDownloaderCommand(p, n, 0)}},
              "fault: negative acknowledgement");
  } else {
    switch (command) {
      case kCmdInit: reply.payload = OnInit(ctx, t, p, n); break;
      case kCmdWrite: reply.payload = OnWrite(t, p, n); break;
      case kCmdEnd: reply.payload = OnEnd(ctx, t, p, n); break;
      default:
        if (n != 1) {
          reply.payload = MakeErrorEcho(kRspBadLength, p, n);
        } else {
          reply.payload = MakeAck();
          reboot = true;
        }
        break;
    }
  }
  if (ctx.faults.Roll(FaultKind::kLose, t.index)) {
    ctx.Event(t, "fault", {{"fault", "lose"}, {"reply", DescribeDownloaderResponse(reply.payload)}},
              "fault: reply " + DescribeDownloaderResponse(reply.payload) + " not sent");
  } else {
    reply.send = true;
    reply.corruptFcs = ctx.faults.Roll(FaultKind::kFcs, t.index);
    reply.delayMs = ctx.ReplyDelay(t, 0);
    ctx.Packet(t, false,
               DescribeDownloaderResponse(reply.payload) + (reply.corruptFcs ? " [bad FCS]" : ""));
  }
  // The module restarts after it has acknowledged the reset.
  if (reboot) RebootWirelessModule(ctx, t);
  return reply;
}

}  // namespace zel::termsim
