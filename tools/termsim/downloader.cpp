/*
 * Emulates the wireless module's downloader for one terminal. HandleDownloaderFrame logs each
 * frame, applies the mode checks and injected faults, and passes DLD_INIT, DLD_WRITE and DLD_END
 * to OnInit, OnWrite and OnEnd. These build one WirelessUnitRecord in t.unit from begin to end and
 * collect protocol errors in it. A finished unit is appended to t.wirelessUnits, and an
 * acknowledged DIAG_RESET starts RebootWirelessModule, whose timer may switch the terminal to the
 * new wireless version.
 */
#include "downloader.h"

#include <algorithm>
#include <cstdio>

#include "platform/crc16.h"
#include "protocol/wireless/dloader_commands.h"
#include "sim_wire.h"

namespace zel::termsim {

namespace {

constexpr std::size_t kMaxErrors = 20;
// An error response echoes at most this much of the request.
constexpr std::size_t kMaxEcho = 16;

// Reasons this downloader gives in the two bytes after a negative acknowledgement.
enum NakReason : std::uint16_t {
  kNakInjected = 0x0001,
  kNakSequence = 0x0002,
  kNakLength = 0x0003,
  kNakNoUnit = 0x0004,
  kNakOverflow = 0x0005,
  kNakMismatch = 0x0006,
  kNakIncomplete = 0x0007,
};

using Response = std::vector<std::uint8_t>;

// Each builder sizes a buffer for the largest encoding, then shrinks it to the length the encoder
// returns.
Response Ack() {
  Response out(dld_ack::SIZE);
  out.resize(EncodeDloaderAck({}, out.data(), out.size()));
  return out;
}

Response Nak(NakReason reason) {
  Response out(dld_nak::SIZE_WITH_REASON);
  out.resize(EncodeDloaderNak({true, reason}, out.data(), out.size()));
  return out;
}

Response ErrorEcho(std::uint8_t code, const std::uint8_t* request, std::size_t length) {
  const std::size_t echoed = std::min(length, kMaxEcho);
  Response out(1 + echoed);
  out.resize(EncodeDiagError(code, request, echoed, out.data(), out.size()));
  return out;
}

// The command's readable form; a data block also names the unit it belongs to.
std::string DescribeCommand(const CSimTerminal& t, const std::uint8_t* p, std::size_t n) {
  std::string text = DescribeDiagPayload(p, n);
  if (n > 0 && p[0] == DLD_WRITE_CMD && t.unit.open) text += " unit " + Hex32Text(t.unit.record.unitType);
  return text;
}

void AddError(WirelessUnitRecord& record, const std::string& text) {
  // The cap is checked first, and repeats of an identical text are then skipped, so one problem
  // seen on many blocks is recorded once.
  if (record.errors.size() >= kMaxErrors) return;
  if (std::find(record.errors.begin(), record.errors.end(), text) != record.errors.end()) return;
  record.errors.push_back(text);
}

Response OnInit(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                 std::size_t n) {
  DldInitRequest init;
  if (!DecodeDldInit(p, n, init)) return ErrorEcho(DIAG_BAD_LEN, p, n);
  if (init.dataLength == 0) return ErrorEcho(DIAG_BAD_PARM, p, n);
  OpenWirelessUnit& unit = t.unit;
  // A repeated DLD_INIT with the same type and length before any block arrives is taken as a retry
  // and acknowledged without discarding the open unit.
  if (unit.open && unit.record.unitType == init.unitType &&
      unit.record.dataLength == init.dataLength && unit.record.blocks == 0) {
    return Ack();  // the same begin again: our acknowledgement was lost
  }
  t.CloseOpenUnit(ctx.report.NowMs(), "a new DLD_INIT arrived");
  unit.open = true;
  unit.record.atMs = ctx.report.NowMs();
  unit.record.unitType = init.unitType;
  unit.record.dataLength = init.dataLength;
  unit.record.flag = init.flag;
  unit.record.announced = t.dloadAnnounced;
  // A wrong flag is recorded as an error but still acknowledged, so the unit will end not intact.
  if (init.flag != DloaderUnitFlag(init.unitType)) {
    AddError(unit.record, "DLD_INIT flag " + std::to_string(init.flag) + ", expected " +
                              std::to_string(DloaderUnitFlag(init.unitType)));
  }
  ctx.Event(t, "wireless_unit_begin",
            {{"type", Hex32Text(init.unitType)}, {"length", init.dataLength}, {"flag", init.flag}},
            "wireless unit " + Hex32Text(init.unitType) + " begins: " +
                std::to_string(init.dataLength) + " B");
  return Ack();
}

Response OnWrite(CSimTerminal& t, const std::uint8_t* p, std::size_t n) {
  DldWriteHeader write;
  const std::uint8_t* data = nullptr;
  OpenWirelessUnit& unit = t.unit;
  if (!DecodeDldWrite(p, n, write, data)) {
    // A malformed write counts against the open unit if there is one; without a unit it only gets
    // the length NAK.
    if (unit.open) AddError(unit.record, "a DLD_WRITE whose length field disagrees with its frame");
    return Nak(kNakLength);
  }
  if (!unit.open) return Nak(kNakNoUnit);
  WirelessUnitRecord& record = unit.record;
  // Only the block numbered unit.nextBlock extends the unit, and its length must be 1 to
  // dld_write::MAX_DATA bytes.
  if (write.blockNumber == unit.nextBlock) {
    if (write.blockLength == 0 || write.blockLength > dld_write::MAX_DATA) {
      AddError(record, "block " + std::to_string(write.blockNumber) + " of " +
                           std::to_string(write.blockLength) + " B");
      return Nak(kNakLength);
    }
    // The sum is taken in 64 bits so it cannot wrap. Example: 900 of 1000 bytes received plus a
    // 200-byte block gives 1100, so the block gets the overflow NAK and nothing changes.
    if (static_cast<std::uint64_t>(record.received) + write.blockLength > record.dataLength) {
      AddError(record, "block " + std::to_string(write.blockNumber) + " runs past the unit's " +
                           std::to_string(record.dataLength) + " B");
      return Nak(kNakOverflow);
    }
    unit.crcRunning = Crc16UpdateBlock(unit.crcRunning, data, write.blockLength);
    record.received += write.blockLength;
    ++record.blocks;
    unit.lastLength = write.blockLength;
    ++unit.nextBlock;
    // A block shorter than the maximum is expected only as the last one; earlier it is still
    // accepted but marks the unit.
    if (write.blockLength < dld_write::MAX_DATA && record.received < record.dataLength) {
      AddError(record, "short block " + std::to_string(write.blockNumber) + " (" +
                           std::to_string(write.blockLength) + " B) before the end of the unit");
    }
    return Ack();
  }
  // The previous block sent again is acknowledged without touching the CRC or the received count;
  // only its length is compared with the one accepted.
  if (unit.nextBlock > 1 && write.blockNumber == unit.nextBlock - 1) {
    // The client re-sent the block we accepted: our acknowledgement was lost.
    ++record.duplicates;
    if (write.blockLength != unit.lastLength) {
      AddError(record, "block " + std::to_string(write.blockNumber) + " re-sent with another length");
    }
    return Ack();
  }
  AddError(record, "block " + std::to_string(write.blockNumber) + " where block " +
                       std::to_string(unit.nextBlock) + " was due");
  return Nak(kNakSequence);
}

Response OnEnd(CSimContext& ctx, CSimTerminal& t, const std::uint8_t* p,
                                std::size_t n) {
  DldEndRequest end;
  if (!DecodeDldEnd(p, n, end)) return ErrorEcho(DIAG_BAD_LEN, p, n);
  OpenWirelessUnit& unit = t.unit;
  if (!unit.open) {
    // With no open unit, a DLD_END that matches the last finished unit repeats an end already
    // done; anything else has no unit to end.
    if (!t.wirelessUnits.empty()) {
      const WirelessUnitRecord& last = t.wirelessUnits.back();
      if (last.ended && last.unitType == end.unitType && last.dataLength == end.dataLength) {
        return Ack();  // the same end again: our acknowledgement was lost
      }
    }
    return Nak(kNakNoUnit);
  }
  WirelessUnitRecord& record = unit.record;
  // Type and length must match those of DLD_INIT, and every byte must have arrived, before the
  // unit can end; both refusals leave it open.
  if (end.unitType != record.unitType || end.dataLength != record.dataLength) {
    AddError(record, "DLD_END for unit " + Hex32Text(end.unitType) + " of " +
                         std::to_string(end.dataLength) + " B");
    return Nak(kNakMismatch);
  }
  if (record.received != record.dataLength) {
    AddError(record, "DLD_END after " + std::to_string(record.received) + " of " +
                         std::to_string(record.dataLength) + " B");
    return Nak(kNakIncomplete);
  }
  if (end.flag != DloaderUnitFlag(end.unitType)) {
    AddError(record, "DLD_END flag " + std::to_string(end.flag));
  }
  record.ended = true;
  // The stored CRC is the one's complement of the running value. The unit is intact only if no
  // error was recorded at any step, including flag and short-block notes.
  record.crc16 = static_cast<std::uint16_t>(~unit.crcRunning);
  record.intact = record.errors.empty();
  record.atMs = ctx.report.NowMs();
  ctx.Event(t, "wireless_unit", ToJson(record),
            "wireless unit " + Hex32Text(record.unitType) + ": " + std::to_string(record.received) +
                " B in " + std::to_string(record.blocks) + " blocks, crc " + Hex16Text(record.crc16) +
                (record.intact ? ", intact" : ", NOT intact"));
  // One damaged unit keeps downloadClean false until the reboot timer resets it, and that stops
  // the version change.
  if (!record.intact) t.downloadClean = false;
  ++t.unitsSinceSwitch;
  // The record is copied into the history before unit is reset, because record refers into unit.
  t.wirelessUnits.push_back(record);
  unit = OpenWirelessUnit{};
  return Ack();
}

}  // namespace

void RebootWirelessModule(CSimContext& ctx, CSimTerminal& t) {
  t.CloseOpenUnit(ctx.report.NowMs(), "the module was reset");
  ++t.wirelessResets;
  t.SetMode(WirelessMode::kRebooting);
  // The timer compares this generation, read after the switch to rebooting, so a mode change made
  // in the meantime turns it into a no-op.
  const std::uint64_t generation = t.modeGeneration;
  ctx.Event(t, "wireless_reset", {{"units", t.unitsSinceSwitch}}, "wireless module reset");
  // The timer keeps a plain pointer to the terminal and ctx by reference, so both must outlive the
  // reboot delay.
  CSimTerminal* terminal = &t;
  ctx.loop.After(CSimContext::Scaled(ctx.timings.rebootMs), [&ctx, terminal, generation] {
    CSimTerminal& tt = *terminal;
    if (tt.modeGeneration != generation) return;
    // The new version is taken only if at least one unit ended since the last switch, every such
    // unit was intact, and a new version was named.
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
  ctx.Packet(t, true, DescribeCommand(t, p, n));
  // A restarting module hears nothing.
  if (t.mode == WirelessMode::kRebooting || n == 0) return reply;
  const std::uint8_t command = p[0];
  // Checks run in order: unknown command, wrong mode, the reset-fail fault, the random NAK fault,
  // then the handler. The first check that applies sets the reply.
  const bool known =
      command == DIAG_RESET_CMD || command == DLD_INIT_CMD || command == DLD_WRITE_CMD || command == DLD_END_CMD;
  bool reboot = false;
  if (!known) {
    reply.payload = ErrorEcho(DIAG_BAD_CMD, p, n);
  } else if (t.mode != WirelessMode::kDownloader && command != DIAG_RESET_CMD) {
    // The normal software does not run downloader commands.
    reply.payload = ErrorEcho(DIAG_BAD_MODE, p, n);
  } else if (command == DIAG_RESET_CMD && ctx.faults.Find(FaultKind::kResetFail, t.index) != nullptr) {
    reply.payload = Nak(kNakInjected);
    ctx.Event(t, "fault", {{"fault", "reset-fail"}}, "fault: reset refused");
  } else if (ctx.faults.Roll(FaultKind::kNak, t.index)) {
    reply.payload = Nak(kNakInjected);
    ctx.Event(t, "fault", {{"fault", "nak"}, {"command", DescribeDiagPayload(p, n)}},
              "fault: negative acknowledgement");
  } else {
    switch (command) {
      case DLD_INIT_CMD: reply.payload = OnInit(ctx, t, p, n); break;
      case DLD_WRITE_CMD: reply.payload = OnWrite(t, p, n); break;
      case DLD_END_CMD: reply.payload = OnEnd(ctx, t, p, n); break;
      default:
        if (!DecodeDiagReset(p, n)) {
          reply.payload = ErrorEcho(DIAG_BAD_LEN, p, n);
        } else {
          reply.payload = Ack();
          reboot = true;
        }
        break;
    }
  }
  const std::string replyText = DescribeDiagPayload(reply.payload.data(), reply.payload.size());
  // The lose fault drops whatever reply was built, error echoes included, so it is neither marked
  // for sending nor logged as sent; an acknowledged reset still reboots the module.
  if (ctx.faults.Roll(FaultKind::kLose, t.index)) {
    ctx.Event(t, "fault", {{"fault", "lose"}, {"reply", replyText}},
              "fault: reply " + replyText + " not sent");
  } else {
    reply.send = true;
    reply.corruptFcs = ctx.faults.Roll(FaultKind::kFcs, t.index);
    reply.delayMs = ctx.ReplyDelay(t, 0);
    ctx.Packet(t, false, replyText + (reply.corruptFcs ? " [bad FCS]" : ""));
  }
  // The module restarts after it has acknowledged the reset.
  if (reboot) RebootWirelessModule(ctx, t);
  return reply;
}

}  // namespace zel::termsim
