-- Wireshark dissector for the Tessaro camera link: command frames, video packets, upgrade frames.
--
-- The offsets mirror src/link/protocol.h. tests/wireshark builds every kind of frame with that
-- module and checks each field decoded here, so a change on either side shows there.
--
-- The frames are raw Ethernet without a usable type field (commands carry 0x0000, video packets
-- anything, upgrade frames 0x0806), so the dissector is a heuristic on "eth": Ethernet runs that
-- list before it looks at the type, which keeps upgrade frames away from ARP and leaves real ARP
-- and all other traffic to their own dissectors.

local tessaro = Proto("tessaro", "Tessaro camera link")

-- Frame layouts -------------------------------------------------------------------------------

local BOARD_BYTE = 0xAB   -- destination AB:AB:AB:AB:AB:AB of commands and upgrade frames
local HOST_BYTE = 0xFF    -- source FF:FF:FF:FF:FF:FF of command frames

local COMMAND_SIZE = 80
local STROBE_OFFSET = 14
local PAYLOAD_OFFSET = 15
local PELCO_SYNC = 0xFF

local MIN_VIDEO_LENGTH = 1200   -- shorter frames are other traffic
local MAX_720_LENGTH = 1500     -- 1200..1500: 720p, longer: 1080p
local LINE_OFFSET = 14
local HALF_LINE_OFFSET = 16
local AUDIO_MARKER = 0xFF

local LAYOUT_720 = {
  name = "720p", height = 720, halfLineBytes = 1280, minLength = 1305,
  audioMarker = 1296, audio = 1297, flags = 1299, type = 1300, version = 1301, reply = 1304,
}
local LAYOUT_1080 = {
  name = "1080p", height = 1080, halfLineBytes = 1920, minLength = 2006,
  audioMarker = 1996, audio = 1997, type = 2001, version = 2002, flags = 2003, reply = 2005,
}

local UPGRADE_SIZE = 108
local UPGRADE_ETHERTYPE = 0x0806
local UPGRADE_CODE_OFFSET = 14
local UPGRADE_COUNT_OFFSET = 16
local UPGRADE_INDEX_OFFSET = 18
local UPGRADE_LENGTH_OFFSET = 20
local UPGRADE_DATA_OFFSET = 24
local UPGRADE_BLOCK_SIZE = 64
local UPGRADE_BLOCK_SUM_OFFSET = 88
local UPGRADE_RUNNING_SUM_OFFSET = 89
local UPGRADE_DATA_CODE = 0x77

-- Value names ---------------------------------------------------------------------------------

local strobe_names = { [0xFF] = "first copy", [0x00] = "second copy" }
local camera_type_names = {
  [0] = "aptina", [1] = "OV", [3] = "OV-IR", [5] = "NT99141", [8] = "SONY138",
}
local upgrade_code_names = {
  [0x11] = "start 1", [0x33] = "start 2", [0x55] = "start 3", [0x77] = "data block",
}
local reply_names = {
  [0x00] = "none",
  [0x11] = "start 1 acknowledged", [0x33] = "start 2 acknowledged",
  [0x55] = "start 3 acknowledged", [0xAA] = "data block acknowledged",
}
local half_names = { [0] = "left", [1] = "right" }
local HALF_LEFT, HALF_RIGHT = 0, 1
local format_names = { [720] = "1280 x 720", [1080] = "1920 x 1080" }

-- Fields --------------------------------------------------------------------------------------

local f = {
  dst = ProtoField.ether("tessaro.dst", "Destination bytes"),
  src = ProtoField.ether("tessaro.src", "Source bytes"),
  ethertype = ProtoField.uint16("tessaro.ethertype", "Type field", base.HEX),
  -- Whole on the wire, cut by the capture's snap length: the value is the bytes kept.
  captured_partially = ProtoField.uint32("tessaro.captured_partially",
                                         "Captured partially (bytes kept)", base.DEC),
  -- Either of the two, short on the wire (tessaro.short) or cut by the capture: filters written
  -- before the two were told apart keep working.
  captured_short = ProtoField.none("tessaro.captured_short",
                                   "Shorter than its layout, on the wire or in the capture"),

  cmd = ProtoField.none("tessaro.cmd", "Command frame"),
  strobe = ProtoField.uint8("tessaro.cmd.strobe", "Strobe", base.HEX, strobe_names),

  reg = ProtoField.none("tessaro.reg", "Register write"),
  reg_bus = ProtoField.uint8("tessaro.reg.bus", "Bus device address", base.HEX),
  reg_addr = ProtoField.uint16("tessaro.reg.addr", "Register", base.HEX),
  reg_value = ProtoField.uint8("tessaro.reg.value", "Value", base.HEX),

  pelco = ProtoField.none("tessaro.pelco", "Pelco-D message"),
  pelco_sync = ProtoField.uint8("tessaro.pelco.sync", "Sync", base.HEX),
  pelco_addr = ProtoField.uint8("tessaro.pelco.addr", "Address", base.DEC),
  pelco_cmd1 = ProtoField.uint8("tessaro.pelco.cmd1", "Command 1", base.HEX),
  pelco_focus_near = ProtoField.bool("tessaro.pelco.focus_near", "Focus near", 8, nil, 0x01),
  pelco_iris_open = ProtoField.bool("tessaro.pelco.iris_open", "Iris open", 8, nil, 0x02),
  pelco_iris_close = ProtoField.bool("tessaro.pelco.iris_close", "Iris close", 8, nil, 0x04),
  pelco_cmd2 = ProtoField.uint8("tessaro.pelco.cmd2", "Command 2", base.HEX),
  pelco_extended = ProtoField.bool("tessaro.pelco.extended", "Extended command", 8, nil, 0x01),
  pelco_right = ProtoField.bool("tessaro.pelco.right", "Pan right", 8, nil, 0x02),
  pelco_left = ProtoField.bool("tessaro.pelco.left", "Pan left", 8, nil, 0x04),
  pelco_up = ProtoField.bool("tessaro.pelco.up", "Tilt up", 8, nil, 0x08),
  pelco_down = ProtoField.bool("tessaro.pelco.down", "Tilt down", 8, nil, 0x10),
  pelco_zoom_tele = ProtoField.bool("tessaro.pelco.zoom_tele", "Zoom tele", 8, nil, 0x20),
  pelco_zoom_wide = ProtoField.bool("tessaro.pelco.zoom_wide", "Zoom wide", 8, nil, 0x40),
  pelco_focus_far = ProtoField.bool("tessaro.pelco.focus_far", "Focus far", 8, nil, 0x80),
  pelco_data1 = ProtoField.uint8("tessaro.pelco.data1", "Data 1 (pan speed)", base.DEC),
  pelco_data2 = ProtoField.uint8("tessaro.pelco.data2", "Data 2 (tilt speed)", base.DEC),
  pelco_checksum = ProtoField.uint8("tessaro.pelco.checksum", "Checksum", base.HEX),
  pelco_checksum_expected =
      ProtoField.uint8("tessaro.pelco.checksum_expected", "Expected checksum", base.HEX),
  pelco_checksum_ok = ProtoField.bool("tessaro.pelco.checksum_ok", "Checksum correct"),

  video = ProtoField.none("tessaro.video", "Video packet"),
  video_format = ProtoField.uint16("tessaro.video.format", "Format", base.DEC, format_names),
  video_line = ProtoField.uint16("tessaro.video.line", "Line number", base.DEC),
  video_row = ProtoField.uint16("tessaro.video.row", "Picture row", base.DEC),
  video_half = ProtoField.uint8("tessaro.video.half", "Half", base.DEC, half_names),
  video_frame_done = ProtoField.bool("tessaro.video.frame_done", "Completes a frame"),
  video_pixels = ProtoField.bytes("tessaro.video.pixels", "Half line (UYVY)"),
  video_audio_marker = ProtoField.uint8("tessaro.video.audio_marker", "Audio marker", base.HEX),
  video_audio_sample = ProtoField.int16("tessaro.video.audio_sample", "Audio sample", base.DEC),
  video_audio_played = ProtoField.bool("tessaro.video.audio_played", "Audio played"),
  video_flags = ProtoField.uint8("tessaro.video.flags", "Flags", base.HEX),
  video_alarm = ProtoField.bool("tessaro.video.alarm_off", "Alarm", 8, { "Alarm Off", "Alarm On" },
                                0x02),
  video_type = ProtoField.uint8("tessaro.video.type", "Camera type", base.DEC, camera_type_names),
  video_version = ProtoField.uint8("tessaro.video.version", "Firmware version", base.DEC),
  video_reply = ProtoField.uint8("tessaro.video.reply", "Upgrade reply", base.HEX, reply_names),

  upgrade = ProtoField.none("tessaro.upgrade", "Upgrade frame"),
  upgrade_code = ProtoField.uint8("tessaro.upgrade.code", "Frame code", base.HEX, upgrade_code_names),
  upgrade_count = ProtoField.uint16("tessaro.upgrade.count", "Number of blocks", base.DEC),
  upgrade_index = ProtoField.uint16("tessaro.upgrade.index", "Block index", base.DEC),
  upgrade_length = ProtoField.uint16("tessaro.upgrade.length", "Image length (low 16 bits)",
                                     base.DEC),
  upgrade_data = ProtoField.bytes("tessaro.upgrade.data", "Block"),
  upgrade_block_sum = ProtoField.uint8("tessaro.upgrade.block_sum", "Block sum", base.HEX),
  upgrade_block_sum_expected =
      ProtoField.uint8("tessaro.upgrade.block_sum_expected", "Sum of the block's bytes", base.HEX),
  upgrade_block_sum_ok = ProtoField.bool("tessaro.upgrade.block_sum_ok", "Block sum correct"),
  upgrade_running_sum = ProtoField.uint8("tessaro.upgrade.running_sum", "Running sum", base.HEX),
  upgrade_running_sum_expected = ProtoField.uint8("tessaro.upgrade.running_sum_expected",
                                                  "Sum of the blocks so far", base.HEX),
  upgrade_running_sum_ok =
      ProtoField.bool("tessaro.upgrade.running_sum_ok", "Running sum correct"),
}
local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
tessaro.fields = field_list

local e = {
  pelco_checksum = ProtoExpert.new("tessaro.pelco.checksum_bad", "Pelco-D checksum wrong",
                                   expert.group.CHECKSUM, expert.severity.ERROR),
  block_sum = ProtoExpert.new("tessaro.upgrade.block_sum_bad", "Block sum wrong",
                              expert.group.CHECKSUM, expert.severity.ERROR),
  running_sum = ProtoExpert.new("tessaro.upgrade.running_sum_bad", "Running sum wrong",
                                expert.group.CHECKSUM, expert.severity.ERROR),
  running_sum_unchecked = ProtoExpert.new("tessaro.upgrade.running_sum_unchecked",
                                          "Running sum not checked",
                                          expert.group.SEQUENCE, expert.severity.NOTE),
  upgrade_code = ProtoExpert.new("tessaro.upgrade.code_unknown", "Unknown upgrade frame code",
                                 expert.group.PROTOCOL, expert.severity.WARN),
  block_index = ProtoExpert.new("tessaro.upgrade.index_beyond", "Block index beyond the count",
                                expert.group.PROTOCOL, expert.severity.WARN),
  line_range = ProtoExpert.new("tessaro.video.line_out_of_range", "Line number out of range",
                               expert.group.PROTOCOL, expert.severity.WARN),
  short = ProtoExpert.new("tessaro.short", "Frame shorter than its layout on the wire",
                          expert.group.PROTOCOL, expert.severity.WARN),
}
tessaro.experts = {
  e.pelco_checksum, e.block_sum, e.running_sum, e.running_sum_unchecked, e.upgrade_code,
  e.block_index, e.line_range, e.short,
}

-- State across frames -------------------------------------------------------------------------
-- The half of a video line and the expected running sum depend on earlier frames. They are
-- worked out once per frame, on the first (in-order) pass, and kept by frame number so that
-- later random-access dissection shows the same.

local link_state      -- what the receiver and the board would remember, in capture order
local per_frame       -- frame number -> what link_state said about that frame

local function reset_state()
  link_state = {
    prev_line = nil,        -- line number of the previous accepted video packet
    running_by_index = {},  -- block index -> sum of block sums of blocks 0..index
  }
  per_frame = {}
end
reset_state()
tessaro.init = reset_state

-- `compute` returns a number, or false for nothing; a plain value per frame keeps long video
-- captures small.
local function remembered(pinfo, compute)
  local known = per_frame[pinfo.number]
  if known == nil then
    known = compute()
    per_frame[pinfo.number] = known
  end
  return known or nil
end

-- Helpers -------------------------------------------------------------------------------------

local function all_bytes(tvb, offset, count, value)
  for i = offset, offset + count - 1 do
    if tvb(i, 1):uint() ~= value then return false end
  end
  return true
end

local function byte_sum(tvb, offset, count)
  local sum = 0
  for i = offset, offset + count - 1 do sum = sum + tvb(i, 1):uint() end
  return sum % 256
end

local function has_bit(value, bit)
  return math.floor(value / bit) % 2 == 1
end

local function hex8(v) return string.format("0x%02x", v) end

local function add_generated(tree, field, range, value)
  local item = tree:add(field, range, value)
  item:set_generated()
  return item
end

-- A frame that was whole on the wire but of which the capture kept only the start (its snap
-- length): marked in a field of its own. Returns the words for the Info column, empty for a
-- frame captured whole.
local function mark_partial(tvb, tree)
  local kept, wire = tvb:len(), tvb:reported_len()
  if kept >= wire then return "" end
  local item = tree:add(f.captured_partially, tvb(), kept)
  item:set_text(string.format(
      "Captured partially: the capture kept %d of the %d bytes on the wire (its snap length)",
      kept, wire))
  item:set_generated()
  return string.format(", captured partially (%d of %d bytes)", kept, wire)
end

-- True, with the expert info, when the frame on the wire is shorter than its layout: the
-- receiver drops it whole.
local function short_on_wire(tvb, tree, needed, what)
  if tvb:reported_len() >= needed then return false end
  tree:add(f.captured_short, tvb()):add_proto_expert_info(e.short, string.format(
      "%s needs %d bytes, the frame has %d on the wire: the receiver drops it", what, needed,
      tvb:reported_len()))
  return true
end

-- True when the capture kept fewer than `needed` bytes of a frame whole on the wire: the fields
-- past what was kept are not shown.
local function kept_too_little(tvb, tree, needed)
  if tvb:len() >= needed then return false end
  tree:add(f.captured_short, tvb())
  return true
end

-- Command frames ------------------------------------------------------------------------------

local function pelco_action(cmd1, cmd2, data1, data2)
  if has_bit(cmd2, 0x01) then return string.format("extended command %s", hex8(cmd2)) end
  local parts = {}
  local function add(cond, text) if cond then parts[#parts + 1] = text end end
  add(has_bit(cmd2, 0x02), string.format("pan right (speed %d)", data1))
  add(has_bit(cmd2, 0x04), string.format("pan left (speed %d)", data1))
  add(has_bit(cmd2, 0x08), string.format("tilt up (speed %d)", data2))
  add(has_bit(cmd2, 0x10), string.format("tilt down (speed %d)", data2))
  add(has_bit(cmd2, 0x20), "zoom tele")
  add(has_bit(cmd2, 0x40), "zoom wide")
  add(has_bit(cmd2, 0x80), "focus far")
  add(has_bit(cmd1, 0x01), "focus near")
  add(has_bit(cmd1, 0x02), "iris open")
  add(has_bit(cmd1, 0x04), "iris close")
  if #parts == 0 then
    if cmd1 == 0 and cmd2 == 0 then return "stop" end
    return string.format("command %s %s", hex8(cmd1), hex8(cmd2))
  end
  return table.concat(parts, ", ")
end

local function dissect_pelco(tvb, pinfo, tree)
  local at = PAYLOAD_OFFSET
  local sub = tree:add(f.pelco, tvb(at, 7))
  sub:add(f.pelco_sync, tvb(at, 1))
  sub:add(f.pelco_addr, tvb(at + 1, 1))
  local cmd1_item = sub:add(f.pelco_cmd1, tvb(at + 2, 1))
  cmd1_item:add(f.pelco_focus_near, tvb(at + 2, 1))
  cmd1_item:add(f.pelco_iris_open, tvb(at + 2, 1))
  cmd1_item:add(f.pelco_iris_close, tvb(at + 2, 1))
  local cmd2_item = sub:add(f.pelco_cmd2, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_extended, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_right, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_left, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_up, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_down, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_zoom_tele, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_zoom_wide, tvb(at + 3, 1))
  cmd2_item:add(f.pelco_focus_far, tvb(at + 3, 1))
  sub:add(f.pelco_data1, tvb(at + 4, 1))
  sub:add(f.pelco_data2, tvb(at + 5, 1))
  local checksum_item = sub:add(f.pelco_checksum, tvb(at + 6, 1))

  local address = tvb(at + 1, 1):uint()
  local cmd1, cmd2 = tvb(at + 2, 1):uint(), tvb(at + 3, 1):uint()
  local data1, data2 = tvb(at + 4, 1):uint(), tvb(at + 5, 1):uint()
  local sent = tvb(at + 6, 1):uint()
  local expected = (address + cmd1 + cmd2 + data1 + data2) % 256
  add_generated(sub, f.pelco_checksum_expected, tvb(at + 6, 1), expected)
  add_generated(sub, f.pelco_checksum_ok, tvb(at + 6, 1), sent == expected)
  local info = string.format("Pelco-D address %d: %s", address,
                             pelco_action(cmd1, cmd2, data1, data2))
  if sent ~= expected then
    checksum_item:add_proto_expert_info(e.pelco_checksum, string.format(
        "Pelco-D checksum %s, the message sums to %s", hex8(sent), hex8(expected)))
    info = info .. " [checksum wrong]"
  end
  return info
end

local function dissect_register_write(tvb, tree)
  local at = PAYLOAD_OFFSET
  local sub = tree:add(f.reg, tvb(at, 4))
  sub:add(f.reg_bus, tvb(at, 1))
  sub:add(f.reg_addr, tvb(at + 1, 2))
  sub:add(f.reg_value, tvb(at + 3, 1))
  return string.format("Register write: bus %s, register 0x%04x = %s", hex8(tvb(at, 1):uint()),
                       tvb(at + 1, 2):uint(), hex8(tvb(at + 3, 1):uint()))
end

local function dissect_command(tvb, pinfo, tree)
  tree:add(f.dst, tvb(0, 6))
  tree:add(f.src, tvb(6, 6))
  tree:add(f.ethertype, tvb(12, 2))
  local sub = tree:add(f.cmd, tvb())
  local partial = mark_partial(tvb, sub)
  if kept_too_little(tvb, sub, PAYLOAD_OFFSET + 7) then return "Command frame" .. partial end
  local strobe = tvb(STROBE_OFFSET, 1):uint()
  sub:add(f.strobe, tvb(STROBE_OFFSET, 1))
  -- The board reads a payload that starts with the Pelco-D sync byte as Pelco-D and any other
  -- payload as a register write.
  local info
  if tvb(PAYLOAD_OFFSET, 1):uint() == PELCO_SYNC then
    info = dissect_pelco(tvb, pinfo, sub)
  else
    info = dissect_register_write(tvb, sub)
  end
  return string.format("%s [%s]%s", info, strobe_names[strobe] or ("strobe " .. hex8(strobe)),
                       partial)
end

-- Video packets -------------------------------------------------------------------------------

local function dissect_video(tvb, pinfo, tree, layout)
  tree:add(f.dst, tvb(0, 6))
  tree:add(f.src, tvb(6, 6))
  local sub = tree:add(f.video, tvb())
  sub:add(f.video_format, layout.height):set_generated()
  local title = "Video " .. layout.name
  local partial = mark_partial(tvb, sub)
  -- The receiver drops a packet shorter than its layout whole: it does not count for the halves.
  if short_on_wire(tvb, sub, layout.minLength, "Video packet " .. layout.name) then
    if tvb:len() >= LINE_OFFSET + 2 then
      sub:add(f.video_line, tvb(LINE_OFFSET, 2))
      return string.format("%s line %d, short: dropped%s", title, tvb(LINE_OFFSET, 2):uint(),
                           partial)
    end
    return title .. ", short: dropped" .. partial
  end
  -- Cut by the capture only, the packet reached the receiver whole and counts as it did; what
  -- the capture did not keep is not shown.
  local whole = not kept_too_little(tvb, sub, layout.minLength)
  if tvb:len() < LINE_OFFSET + 2 then return title .. partial end

  local line = tvb(LINE_OFFSET, 2):uint()
  local line_item = sub:add(f.video_line, tvb(LINE_OFFSET, 2))
  local in_range = line <= layout.height
  -- The receiver's half rule: the first packet of a line number is the left half, every
  -- following one with the same number the right half. Out-of-range lines leave it alone.
  local half = remembered(pinfo, function()
    if not in_range then return false end
    local this_half = (link_state.prev_line == line) and HALF_RIGHT or HALF_LEFT
    link_state.prev_line = line
    return this_half
  end)

  local info
  if not in_range then
    line_item:add_proto_expert_info(e.line_range, string.format(
        "Line number %d beyond %d: the receiver keeps the status bytes and drops the picture",
        line, layout.height))
    info = string.format("%s line %d out of range", title, line)
  else
    if line > 0 then add_generated(sub, f.video_row, tvb(LINE_OFFSET, 2), line - 1) end
    add_generated(sub, f.video_half, tvb(LINE_OFFSET, 2), half)
    local done = half == HALF_RIGHT and line == layout.height - 1
    if done then add_generated(sub, f.video_frame_done, tvb(LINE_OFFSET, 2), true) end
    info = string.format("%s line %d, %s half%s", title, line, half_names[half],
                         done and ", frame complete" or "")
  end
  if not whole then return info .. partial end
  sub:add(f.video_pixels, tvb(HALF_LINE_OFFSET, layout.halfLineBytes))

  local marker = tvb(layout.audioMarker, 1):uint()
  sub:add(f.video_audio_marker, tvb(layout.audioMarker, 1))
  if marker == AUDIO_MARKER then
    -- The player's format: signed 16-bit little-endian samples.
    sub:add_le(f.video_audio_sample, tvb(layout.audio, 2))
    local played = half == HALF_RIGHT
    add_generated(sub, f.video_audio_played, tvb(layout.audioMarker, 1), played)
    if played then info = info .. ", audio" end
  end

  local flags_item = sub:add(f.video_flags, tvb(layout.flags, 1))
  flags_item:add(f.video_alarm, tvb(layout.flags, 1))
  sub:add(f.video_type, tvb(layout.type, 1))
  sub:add(f.video_version, tvb(layout.version, 1))
  local reply = tvb(layout.reply, 1):uint()
  sub:add(f.video_reply, tvb(layout.reply, 1))
  if reply ~= 0 then info = info .. ", reply " .. hex8(reply) end
  return info
end

-- Upgrade frames ------------------------------------------------------------------------------

local function dissect_upgrade(tvb, pinfo, tree)
  tree:add(f.dst, tvb(0, 6))
  tree:add(f.src, tvb(6, 6))
  tree:add(f.ethertype, tvb(12, 2))
  local sub = tree:add(f.upgrade, tvb())
  local partial = mark_partial(tvb, sub)
  if kept_too_little(tvb, sub, UPGRADE_SIZE) then return "Upgrade frame" .. partial end
  local code = tvb(UPGRADE_CODE_OFFSET, 1):uint()
  local code_item = sub:add(f.upgrade_code, tvb(UPGRADE_CODE_OFFSET, 1))
  local count = tvb(UPGRADE_COUNT_OFFSET, 2):uint()
  local index = tvb(UPGRADE_INDEX_OFFSET, 2):uint()
  sub:add(f.upgrade_count, tvb(UPGRADE_COUNT_OFFSET, 2))
  local index_item = sub:add(f.upgrade_index, tvb(UPGRADE_INDEX_OFFSET, 2))
  sub:add(f.upgrade_length, tvb(UPGRADE_LENGTH_OFFSET, 2))
  sub:add(f.upgrade_data, tvb(UPGRADE_DATA_OFFSET, UPGRADE_BLOCK_SIZE))

  if code ~= UPGRADE_DATA_CODE then
    if upgrade_code_names[code] == nil then
      code_item:add_proto_expert_info(e.upgrade_code)
      return "Upgrade frame, unknown code " .. hex8(code)
    end
    -- A start frame begins a new upgrade: earlier block sums no longer count.
    remembered(pinfo, function()
      link_state.running_by_index = {}
      return false
    end)
    return string.format("Upgrade %s (%s)", upgrade_code_names[code], hex8(code))
  end

  local computed = byte_sum(tvb, UPGRADE_DATA_OFFSET, UPGRADE_BLOCK_SIZE)
  local block_sum = tvb(UPGRADE_BLOCK_SUM_OFFSET, 1):uint()
  local block_item = sub:add(f.upgrade_block_sum, tvb(UPGRADE_BLOCK_SUM_OFFSET, 1))
  add_generated(sub, f.upgrade_block_sum_expected, tvb(UPGRADE_BLOCK_SUM_OFFSET, 1), computed)
  add_generated(sub, f.upgrade_block_sum_ok, tvb(UPGRADE_BLOCK_SUM_OFFSET, 1),
                block_sum == computed)

  local running = tvb(UPGRADE_RUNNING_SUM_OFFSET, 1):uint()
  local running_item = sub:add(f.upgrade_running_sum, tvb(UPGRADE_RUNNING_SUM_OFFSET, 1))
  -- The running sum is checked against the bytes of this block and of the blocks before it,
  -- so one bad frame is flagged once, and the chain goes on from the true sum.
  local expected = remembered(pinfo, function()
    local before
    if index == 0 then
      before = 0
    else
      before = link_state.running_by_index[index - 1]
    end
    local sum = before and (before + computed) % 256
    -- Without the previous block the carried value is the best start for the next check.
    link_state.running_by_index[index] = sum or running
    return sum or false
  end)

  local info = string.format("Upgrade data block %d of %d", index, count)
  if index >= count then
    index_item:add_proto_expert_info(e.block_index)
    info = info .. " [index beyond count]"
  end
  if block_sum ~= computed then
    block_item:add_proto_expert_info(e.block_sum, string.format(
        "Block sum %s, the block's bytes sum to %s", hex8(block_sum), hex8(computed)))
    info = info .. " [block sum wrong]"
  end
  if expected == nil then
    running_item:add_proto_expert_info(e.running_sum_unchecked, string.format(
        "Running sum not checked: block %d is not in the capture", index - 1))
  else
    local range = tvb(UPGRADE_RUNNING_SUM_OFFSET, 1)
    add_generated(sub, f.upgrade_running_sum_expected, range, expected)
    add_generated(sub, f.upgrade_running_sum_ok, range, running == expected)
    if running ~= expected then
      running_item:add_proto_expert_info(e.running_sum, string.format(
          "Running sum %s, the blocks so far sum to %s", hex8(running), hex8(expected)))
      info = info .. " [running sum wrong]"
    end
  end
  return info
end

-- Recognition ---------------------------------------------------------------------------------

-- A broadcast IP packet of video length: its header sits where a video packet has its line
-- number, whose high byte is at most 0x04 for any line a board sends.
local function looks_like_ip(tvb)
  local ethertype = tvb(12, 2):uint()
  local version = math.floor(tvb(14, 1):uint() / 16)
  return (ethertype == 0x0800 and version == 4) or (ethertype == 0x86DD and version == 6)
end

-- Which of our frames this is, by its length on the wire and its address bytes, as the board
-- and the receiver tell them; nil for other traffic.
local function classify(tvb)
  if tvb:len() < 16 then return nil end
  local wire = tvb:reported_len()
  if wire == COMMAND_SIZE and all_bytes(tvb, 0, 6, BOARD_BYTE) and all_bytes(tvb, 6, 6, HOST_BYTE)
      and tvb(12, 2):uint() == 0 then
    return "command"
  end
  if wire == UPGRADE_SIZE and all_bytes(tvb, 0, 6, BOARD_BYTE)
      and tvb(12, 2):uint() == UPGRADE_ETHERTYPE then
    return "upgrade"
  end
  if wire >= MIN_VIDEO_LENGTH and wire <= MAX_720_LENGTH and all_bytes(tvb, 0, 6, 0xFF)
      and not looks_like_ip(tvb) then
    return LAYOUT_720
  end
  if wire > MAX_720_LENGTH and tvb(0, 1):uint() == 0xFF and tvb(6, 1):uint() == BOARD_BYTE then
    return LAYOUT_1080
  end
  return nil
end

local function dissect(tvb, pinfo, root)
  local kind = classify(tvb)
  if kind == nil then return 0 end
  pinfo.cols.protocol:set("Tessaro")
  local tree = root:add(tessaro, tvb())
  local info
  if kind == "command" then
    info = dissect_command(tvb, pinfo, tree)
  elseif kind == "upgrade" then
    info = dissect_upgrade(tvb, pinfo, tree)
  else
    info = dissect_video(tvb, pinfo, tree, kind)
  end
  pinfo.cols.info:set(info)
  tree:append_text(", " .. info)
  return tvb:len()
end

tessaro.dissector = dissect
tessaro:register_heuristic("eth", function(tvb, pinfo, root)
  return dissect(tvb, pinfo, root) > 0
end)
