//+------------------------------------------------------------------+
//|                                                KorvaneSample.mq4 |
//| The moving-average cross of korvane-samples.jar, run in Java:    |
//| shows its signal on the chart. It places no orders.              |
//+------------------------------------------------------------------+
#property copyright "korvane"
#property version   "1.00"
#property strict

#include <korvane.mqh>

input int    FastPeriod=5;    // fast average, in bars
input int    SlowPeriod=20;   // slow average, in bars
input double Lots=0.1;        // lots an order would have
input bool   Active=true;     // answer signals at all

KorvaneObject expert;
datetime      lastBarTime=0;

//+------------------------------------------------------------------+
int OnInit()
  {
   if(!expert.Create("korvane/samples/MovingAverageCross"))
     {
      Alert("KorvaneSample: no Java expert: ",expert.LastError());
      return(INIT_FAILED);
     }
   expert.SetInt("FastPeriod",FastPeriod);
   expert.SetInt("SlowPeriod",SlowPeriod);
   expert.SetDouble("Lots",Lots);
   expert.SetString("Symbol",Symbol());
   expert.SetBool("Active",Active);
   expert.Init();
   lastBarTime=Time[0];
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
//--- a new bar has opened: bar 1 has just closed
   if(Time[0]!=lastBarTime)
     {
      lastBarTime=Time[0];
      expert.Bar(Open[1],High[1],Low[1],Close[1]);
     }
   int signal=expert.Tick(Bid,Ask);
   string text="none";
   if(signal>0)
      text="BUY";
   if(signal<0)
      text="SELL";
   Comment(StringFormat("korvane %s: signal %s (%d), fast %d, slow %d, %.2f lots",
           expert.GetString("Symbol"),text,signal,expert.GetInt("FastPeriod"),
           expert.GetInt("SlowPeriod"),expert.GetDouble("Lots")));
  }
//+------------------------------------------------------------------+
