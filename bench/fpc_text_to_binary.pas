{ Free Pascal's own reading of a text form, timed: ObjectTextToBinary over
  the whole of FILE, ROUNDS times; prints the best time in seconds.
    fpc_text_to_binary FILE ROUNDS }
program fpc_text_to_binary;
{$mode objfpc}{$H+}
uses Classes, SysUtils, DateUtils;
var
  text_input: TMemoryStream;
  binary: TMemoryStream;
  round_number, rounds: Integer;
  started: TDateTime;
  best, seconds: Double;
begin
  text_input := TMemoryStream.Create;
  text_input.LoadFromFile(ParamStr(1));
  rounds := StrToInt(ParamStr(2));
  best := 1e9;
  for round_number := 1 to rounds do
  begin
    binary := TMemoryStream.Create;
    text_input.Position := 0;
    started := Now;
    ObjectTextToBinary(text_input, binary);
    seconds := MilliSecondsBetween(Now, started) / 1000.0;
    if seconds < best then best := seconds;
    binary.Free;
  end;
  WriteLn(FormatFloat('0.000', best));
  text_input.Free;
end.
