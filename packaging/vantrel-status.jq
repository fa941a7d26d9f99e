# The drives for a status bar, from `vantrel --watch`:
#   vantrel --watch | jq --unbuffered -nc --arg bar waybar -f vantrel-status.jq
# One line per event: for waybar (--arg bar waybar) a JSON object with "text",
# "tooltip" (the drives' names) and "class" ("writing" while a file on a drive
# is open for writing or data is still on its way to it, else "idle"); for
# polybar (--arg bar polybar, with -r) the text alone, in red while writing.
# No drive: an empty text, which both bars hide.

# Names as Pango markup reads them: a drive's label is anyone's text.
def markup: gsub("&"; "&amp;") | gsub("<"; "&lt;") | gsub(">"; "&gt;");

foreach inputs as $e ({drives: {}, writing: {}};
  if $e.event == "drives" then
    .drives = ([$e.drives[] | {key: .bsdName, value: .name}] | from_entries) | .writing = {}
  elif $e.event == "driveAdded" then .drives[$e.drive.bsdName] = $e.drive.name
  elif $e.event == "driveRemoved" then del(.drives[$e.drive.bsdName], .writing[$e.drive.bsdName])
  elif $e.event == "openFiles" then .writing[$e.bsdName] = $e.writing
  elif $e.event == "ejectionProgressing" and $e.phase == "writing" then .writing[$e.bsdName] = 1
  else . end;
  (.drives | length) as $count
  | ([.writing[]] | add // 0) as $writing
  | (if $count == 0 then "" else "⏏ \($count)" + (if $writing > 0 then " · writing" else "" end) end) as $text
  | if $bar == "polybar" then
      (if $writing > 0 and $count > 0 then "%{F#e06c75}\($text)%{F-}" else $text end)
    else
      {text: $text,
       tooltip: ([.drives | to_entries[] | .value | markup] | join("\n")),
       class: (if $writing > 0 then "writing" else "idle" end)}
    end)
