#pragma once
// Finding terminals before a run, over the router control link: the one
// terminal on a service-desk bench, or every terminal on a station's subnet,
// each given an address of its own.
#include <string>
#include <vector>

#include "engine/download_manager.h"
#include "protocol/router/router_control.h"

namespace zel {

// Searches for one terminal: up to 3 searches towards the network profile's
// default broadcast, then up to 3 towards the limited broadcast, a short pause
// after each that found nothing. `found` and `text` (the router's version
// text) of the first router that answers. `trace`, when given, sees every
// control message and a note line ("-- ...") per attempt.
bool FindOneTerminal(TerminalIdentity& found, std::string& text, const RouterTraceSink& trace = nullptr);

// FindOneTerminal for the bench: the terminal becomes the engine's only
// position and `version` its router's version text.
bool DiscoverRouter(CDownloadManager& engine, std::string& version);

// Every terminal on the subnet of `gateway` (a.b.c.d: searched on a.b.c.255).
// Terminals sharing an address, or holding the gateway's or a broadcast
// address, are moved to .201, .202, ... (.254 at most); the workstation's ARP
// cache is flushed afterwards. The terminals become the engine's positions.
// What the operator should be told (terminals dropped, a flush that could not
// be started, a gateway that is no address) goes into `notes`.
bool DiscoverAll(CDownloadManager& engine, const std::string& gateway, std::vector<std::string>* notes = nullptr);

}  // namespace zel
