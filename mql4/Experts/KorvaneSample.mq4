//+------------------------------------------------------------------+
//|                                                KorvaneSample.mq4 |
//| The moving-average cross of korvane-samples.jar, run in Java:    |
//| shows its signal on the chart and, with Trade=true, follows it   |
//| with orders. Off by default: it then places no orders.           |
//+------------------------------------------------------------------+
#property copyright "korvane"
#property version   "1.10"
#property strict

#include <korvane.mqh>

input int    FastPeriod=5;     // fast average, in bars
input int    SlowPeriod=20;    // slow average, in bars
input int    WarmupBars=100;   // closed bars of history handed on at start (more than SlowPeriod)
input double Lots=0.1;         // lots of each order
input bool   Active=true;      // answer signals at all
input bool   Trade=false;      // follow the signals with orders
input int    Magic=7110;       // marks this expert's orders
input int    Slippage=3;       // points an order's price may slip
input string JavaClass="korvane/samples/MovingAverageCross"; // the Java expert: this class or a subclass

CKorvaneObject expert;
string         settings;       // the expert's settings as Java has them, read once
int            shownSignal;    // the signal the chart's comment shows

//+------------------------------------------------------------------+
int OnInit()
  {
//--- without DLL imports every call into korvane.dll would stop the expert
   if(!IsDllsAllowed())
     {
      Alert("KorvaneSample: allow DLL imports (the expert's Common tab, or Tools > Options > ",
            "Expert Advisors): the Java expert runs in korvane.dll");
      return(INIT_FAILED);
     }
   if(WarmupBars<0)
     {
      Alert("KorvaneSample: WarmupBars must be 0 or more, not ",WarmupBars);
      return(INIT_PARAMETERS_INCORRECT);
     }
   if(!expert.Create(JavaClass))
     {
      Alert("KorvaneSample: no Java expert: ",expert.LastError());
      return(INIT_FAILED);
     }
//--- the Java object checks the inputs in its setters and init()
   if(!expert.SetInt("FastPeriod",FastPeriod) || !expert.SetInt("SlowPeriod",SlowPeriod)
      || !expert.SetDouble("Lots",Lots) || !expert.SetString("Symbol",Symbol())
      || !expert.SetBool("Active",Active) || !expert.Init())
     {
      Alert("KorvaneSample: the Java expert refused the inputs: ",expert.LastError());
      expert.Destroy();
      return(INIT_PARAMETERS_INCORRECT);
     }
   settings=StringFormat("korvane %s: fast %d, slow %d, %.2f lots%s",expert.GetString("Symbol"),
                         expert.GetInt("FastPeriod"),expert.GetInt("SlowPeriod"),
                         expert.GetDouble("Lots"),Trade ? ", trading" : "");
   shownSignal=0;
   Comment(settings,": signal none (0)");
//--- the history on the chart, before the first tick; a chart whose bars
//--- are still loading gets it on the first tick that finds closed bars
   if(!expert.NewBars(WarmupBars))
      Print("KorvaneSample: a bar of the history failed: ",expert.LastError());
   return(INIT_SUCCEEDED);
  }
//+------------------------------------------------------------------+
void OnDeinit(const int reason)
  {
   expert.Destroy();
   Comment("");
  }
//+------------------------------------------------------------------+
void OnTick()
  {
   if(!expert.NewBars(WarmupBars))
      Print("KorvaneSample: a bar failed: ",expert.LastError());
   int signal=expert.Tick(Bid,Ask);
   if(signal!=shownSignal)
     {
      shownSignal=signal;
      string text="none";
      if(signal>0)
         text="BUY";
      if(signal<0)
         text="SELL";
      Comment(settings,StringFormat(": signal %s (%d)",text,signal));
     }
   if(Trade && signal!=0)
      Follow(signal>0 ? OP_BUY : OP_SELL);
  }
//+------------------------------------------------------------------+
//| One position at a time: close this expert's opposite position,   |
//| then open one of `wanted` unless one is open already.            |
//+------------------------------------------------------------------+
void Follow(const int wanted)
  {
   bool holding=false;
   for(int i=OrdersTotal()-1; i>=0; i--)
     {
      if(!OrderSelect(i,SELECT_BY_POS,MODE_TRADES))
         continue;
      if(OrderSymbol()!=Symbol() || OrderMagicNumber()!=Magic)
         continue;
      if(OrderType()==wanted)
        {
         holding=true;
         continue;
        }
      if(OrderType()!=OP_BUY && OrderType()!=OP_SELL)
         continue; // a pending order, not a position
      double price=OrderType()==OP_BUY ? Bid : Ask;
      if(!OrderClose(OrderTicket(),OrderLots(),price,Slippage,clrNONE))
        {
         Print("KorvaneSample: OrderClose #",OrderTicket()," failed, error ",GetLastError());
         return; // still holding the opposite position: try again on the next tick
        }
     }
   if(holding)
      return;
   double price=wanted==OP_BUY ? Ask : Bid;
   int ticket=OrderSend(Symbol(),wanted,Lots,price,Slippage,0,0,"KorvaneSample",Magic,0,clrNONE);
   if(ticket<0)
      Print("KorvaneSample: OrderSend ",wanted==OP_BUY ? "buy" : "sell"," failed, error ",
            GetLastError());
  }
//+------------------------------------------------------------------+
