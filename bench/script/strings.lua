-- string building
local parts = {}
local n = 0
for i = 1, 200000 do
  n = n + 1
  parts[n] = "item" .. i
end
local s = table.concat(parts, ",")
local count = 0
for w in string.gfind(s, "[^,]+") do count = count + 1 end
local acc = ""
for i = 1, 5000 do acc = acc .. "x" end
local f
for i = 1, 50000 do f = string.format("%d:%s", i, "v") end
local u = string.upper(string.rep("ab", 100000))
local g = string.gsub(u, "A", "c")
return count, string.len(acc), f, string.len(u), string.sub(g, 1, 8)
